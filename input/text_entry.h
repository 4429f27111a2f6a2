// Keyboard text-entry test: the rules that turn the pending key event into an
// edit of the typed line, a printed line, or a request to quit.
#pragma once

#include <ostream>
#include <string>

#include "key_event.h"

// On by default; while off, the whole step is skipped, Escape included.
extern bool textTestEnabled;

// Same shape as glfwGetKeyName, so tests can stand in for GLFW. May return
// nullptr when the key has no name.
using KeyNameLookup = const char* (*)(int key, int scancode);

enum class TextEntryOutcome {
    Idle,      // nothing acted on; a pending event stays pending
    Consumed,  // the event was acted on and marked handled
    Quit,      // Escape was pressed: the caller ends the process
};

// One step of the rules, first match wins:
//   Escape press -> Quit; Enter press -> print the line and empty it;
//   Backspace press on a non-empty line -> drop its last UTF-8 character;
//   press of a key from 32 to 126 -> append " " for Space, else the key name.
// Releases, repeats and every other key leave the slot untouched.
TextEntryOutcome stepTextEntry(pressedKey& slot, bool enabled, std::string& typedText,
                               KeyNameLookup keyName, std::ostream& out);

// The per-frame step on the real slot, GLFW's key names and standard output.
// On Escape it sets the window's close flag and ends the process with
// status 0 straight away, without tearing anything down.
void processTextEntry(GLFWwindow* window, std::string& typedText);
