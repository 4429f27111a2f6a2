// The one-place key-event slot: the key callback writes it during event
// polling, the text-entry step reads it once per frame afterwards.
#pragma once

struct GLFWwindow;

// The codes the rules act on, so that they need no GLFW header. All but
// KEY_LAST_PRINTABLE are GLFW's own, and the GLFW edge (text_entry_glfw.cpp)
// checks them against GLFW's definitions at compile time.
namespace GLFW_CODES {
constexpr int KEY_SPACE = 32;
// The program's own bound, not a GLFW code: keys 32..126 (printable ASCII)
// are appended by name. GLFW's keys in that range end at 96 (grave accent).
constexpr int KEY_LAST_PRINTABLE = 126;
constexpr int KEY_ESCAPE = 256;
constexpr int KEY_ENTER = 257;
constexpr int KEY_BACKSPACE = 259;
constexpr int ACTION_PRESS = 1;
}  // namespace GLFW_CODES

// Filled in its fields' own order, pressedKey{action, key, scancode, mods,
// pending}, and by no constructor: GLFW's key callback passes the same ints
// as (key, scancode, action, mods), and a constructor's parameter list would
// be one more order to keep apart from that one.
struct pressedKey {
    int action = 0;        // GLFW action: 0 release, 1 press, 2 repeat
    int key = 0;           // GLFW key code
    int scancode = 0;      // platform scancode, needed for the key-name lookup
    int mods = 0;          // modifier bits, kept but unused
    bool pending = false;  // an event is stored that no consumer has acted on yet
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
