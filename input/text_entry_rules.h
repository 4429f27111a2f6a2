// Keyboard text-entry test: the rules that turn the pending key event into an
// edit of the typed line, a printed line, or a request to quit.
#pragma once

#include <ostream>
#include <string>

#include "key_event.h"

// On by default; while off, the whole step is skipped, Escape included.
extern bool textTestEnabled;

// The text of the physical key with this scancode on the current layout,
// without modifiers, or nullptr when it has none. The key code is not asked
// for: two keys may share one. Tests stand in for GLFW here.
using KeyNameLookup = const char* (*)(int scancode);

enum class TextEntryOutcome {
    Idle,      // nothing acted on; a pending event stays pending
    Consumed,  // the event was acted on and marked handled
    Quit,      // Escape was pressed: the caller ends the process
};

// One step of the rules, first match wins:
//   Escape press -> Quit; Enter press -> print the line and empty it;
//   Backspace press on a non-empty line -> drop its last UTF-8 character;
//   press of a key from 32 to 126 -> append " " for Space, else the name of
//   the key by its scancode.
// Releases, repeats and every other key leave the slot untouched.
TextEntryOutcome stepTextEntry(pressedKey& slot, bool enabled, std::string& typedText,
                               KeyNameLookup keyName, std::ostream& out);
