// The one-place key-event slot: the key callback writes it during event
// polling, the text-entry step reads it once per frame afterwards.
#pragma once

struct GLFWwindow;

// GLFW's own codes, repeated so that the rules need no GLFW header; the
// GLFW side checks them against GLFW's definitions at compile time.
namespace GLFW_CODES {
constexpr int KEY_SPACE = 32;
constexpr int KEY_LAST_PRINTABLE = 126;  // keys 32..126 are appended by name
constexpr int KEY_ESCAPE = 256;
constexpr int KEY_ENTER = 257;
constexpr int KEY_BACKSPACE = 259;
constexpr int ACTION_PRESS = 1;
}  // namespace GLFW_CODES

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

// Acts on the press in the slot by the text-entry rules. The key callback
// runs it when a newer press is about to take the slot from a press the
// frame's step has not reached yet; it may end the process (Escape).
using PendingPressStep = void (*)(GLFWwindow* window);

// The step the key callback runs early; none until the program sets it,
// and with none a newer press simply replaces the older one.
extern PendingPressStep stepBeforeNewPress;

// GLFW key callback: the newest event replaces what is in the slot and is
// marked pending, except that a press not yet acted on is never displaced
// by a release or a repeat, and is acted on (stepBeforeNewPress) before a
// newer press takes its place. One poll often holds several presses and
// releases: at 60 frames a second, and more so at a compositor's uneven
// pace, where one frame is sometimes two. Each press is acted on, in order.
void keyTrack(GLFWwindow* window, int key, int scancode, int action, int mods);
