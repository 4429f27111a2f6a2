// Text-entry rules, free of any window-system call.
#include "text_entry_rules.h"

#include "utf8.h"

bool textTestEnabled = true;

using namespace GLFW_CODES;

TextEntryOutcome stepTextEntry(pressedKey& slot, bool enabled, std::string& typedText,
                               KeyNameLookup keyName, std::ostream& out)
{
    // Only presses are acted on; a release or repeat stays in the slot.
    if (!slot.pending || !enabled || slot.action != ACTION_PRESS) {
        return TextEntryOutcome::Idle;
    }
    TextEntryOutcome outcome = TextEntryOutcome::Consumed;
    if (slot.key == KEY_ESCAPE) {
        outcome = TextEntryOutcome::Quit;
    } else if (slot.key == KEY_ENTER) {
        out << typedText << std::endl;
        typedText.clear();
    } else if (slot.key == KEY_BACKSPACE) {
        if (typedText.empty()) {
            return TextEntryOutcome::Idle;  // nothing to erase: left pending
        }
        eraseLastUtf8Character(typedText);
    } else if (slot.key >= KEY_SPACE && slot.key <= KEY_LAST_PRINTABLE) {
        if (slot.key == KEY_SPACE) {
            typedText += ' ';
        } else if (const char* name = keyName(slot.scancode)) {
            typedText += name;
        }
    } else {
        return TextEntryOutcome::Idle;
    }
    slot.pending = false;
    return outcome;
}
