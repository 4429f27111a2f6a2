// Text-entry rules, free of any window-system call.
#include "text_entry.h"

#include "utf8.h"

// Applies at most one pending key event per call. The branch that acts clears slot.pending, so the
// same press is not applied again on the next call; an event that matches no branch stays pending
// in the slot.
bool textTestEnabled = true;

using namespace GLFW_CODES;

TextEntryOutcome stepTextEntry(pressedKey& slot, bool enabled, std::string& typedText,
                               KeyNameLookup keyName, std::ostream& out)
{
    if (!slot.pending || !enabled) {
        return TextEntryOutcome::Idle;
    }
    const bool press = slot.action == ACTION_PRESS;

    if (slot.key == KEY_ESCAPE) {
        if (!press) {
            return TextEntryOutcome::Idle;
        }
        slot.pending = false;
        return TextEntryOutcome::Quit;
    }
    if (press && slot.key == KEY_ENTER) {
        out << typedText << std::endl;
        slot.pending = false;
        typedText.clear();
        return TextEntryOutcome::Consumed;
    }
    // On an empty line Backspace (259) falls through, being above the printable bound of 126 too,
    // and stays pending.
    if (press && slot.key == KEY_BACKSPACE && !typedText.empty()) {
        eraseLastUtf8Character(typedText);
        slot.pending = false;
        return TextEntryOutcome::Consumed;
    }
    if (press && slot.key >= KEY_SPACE && slot.key <= KEY_LAST_PRINTABLE) {
        if (slot.key == KEY_SPACE) {
            typedText += ' ';
        } else if (const char* name = keyName(slot.key, slot.scancode)) {
            typedText += name;
        }
        // Also reached when keyName gives nullptr: the press is used up and the line stays as it
        // was.
        slot.pending = false;
        return TextEntryOutcome::Consumed;
    }
    return TextEntryOutcome::Idle;
}
