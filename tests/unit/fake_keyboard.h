// A keyboard for the rules to type on without a display: physical keys with
// their scancodes (X11 key codes), the GLFW key codes a layout gives them,
// and their names. Names are found by scancode alone, as GLFW finds them
// for the program, so a step that asks by key code, or by no scancode at
// all, names some other key or none.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's actions, short for the tables of cases.
constexpr int RELEASE = GLFW_RELEASE;
constexpr int PRESS = GLFW_PRESS;
constexpr int REPEAT = GLFW_REPEAT;

// No GLFW key has this code, but the printable range reaches it.
constexpr int KEY_126 = 126;

struct PhysicalKey {
    int scancode;
    int key;           // the GLFW key code
    const char* name;  // nullptr: the key has no name
};

// Space has a name here, so that a test shows it is not the one used. Two
// keys share GLFW_KEY_SLASH, as the ';' and '/' keys of a Brazilian ABNT2
// keyboard share a code; GLFW_KEY_Z has no name.
inline const PhysicalKey FAKE_KEYBOARD[] = {
    {65, GLFW_KEY_SPACE, "space?"},
    {38, GLFW_KEY_A, "a"},
    {56, GLFW_KEY_B, "b"},
    {26, GLFW_KEY_E, "e"},
    {43, GLFW_KEY_H, "h"},
    {31, GLFW_KEY_I, "i"},
    {27, GLFW_KEY_R, "r"},
    {28, GLFW_KEY_T, "t"},
    {25, GLFW_KEY_W, "w"},
    {32, GLFW_KEY_O, "o"},
    {40, GLFW_KEY_D, "d"},
    {45, GLFW_KEY_K, "k"},
    {52, GLFW_KEY_Z, nullptr},
    {49, GLFW_KEY_GRAVE_ACCENT, "`"},
    {200, KEY_126, "~"},
    {47, GLFW_KEY_SEMICOLON, "\xC3\xB6"},  // "ö", as on a German layout
    {61, GLFW_KEY_SLASH, "\xE2\x82\xAC"},  // a three-byte name
    {97, GLFW_KEY_SLASH, "/"},             // the other key with that code
    {19, GLFW_KEY_0, "\xF0\x9F\x98\x80"},  // a four-byte name
    {9, GLFW_KEY_ESCAPE, nullptr},
    {36, GLFW_KEY_ENTER, nullptr},
    {22, GLFW_KEY_BACKSPACE, nullptr},
    {23, GLFW_KEY_TAB, nullptr},
};

// How many names have been asked for.
inline int keyNameLookups = 0;

// The stand-in for GLFW's lookup by scancode.
inline const char* fakeKeyName(int scancode)
{
    ++keyNameLookups;
    for (const PhysicalKey& physical : FAKE_KEYBOARD) {
        if (physical.scancode == scancode) {
            return physical.name;
        }
    }
    return nullptr;
}

// The scancode of the first key with this code; one no key has otherwise.
inline int scancodeOf(int key)
{
    for (const PhysicalKey& physical : FAKE_KEYBOARD) {
        if (physical.key == key) {
            return physical.scancode;
        }
    }
    return 1000 + key;
}
