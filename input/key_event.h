// The one-place key-event slot: the key callback writes it during event
// polling, the text-entry step reads it once per frame afterwards.
#pragma once

struct GLFWwindow;

struct pressedKey {
    int action;    // GLFW action: 0 release, 1 press, 2 repeat
    int key;       // GLFW key code
    int scancode;  // platform scancode, needed for the key-name lookup
    int mods;      // modifier bits, kept but unused
    bool pending;  // an event is stored that no consumer has acted on yet

    // Only `pending` is set: the one program-wide slot lives in static
    // storage, which zeroes the integers first, and a local copy is always
    // filled before its fields are read.
    // cppcheck-suppress uninitMemberVar
    pressedKey() : pending(false) {}
    pressedKey(int action_, int key_, int scancode_, int mods_)
        : action(action_), key(key_), scancode(scancode_), mods(mods_), pending(false)
    {
    }
};

// The one slot of the program: idle, with all four integers 0, before main.
extern pressedKey lastPressedKey;

// GLFW key callback: the newest event replaces whatever is in the slot,
// consumed or not, and is marked pending. Nothing is filtered.
void keyTrack(GLFWwindow* window, int key, int scancode, int action, int mods);
