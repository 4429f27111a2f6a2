// The text-entry rules, with a stand-in for GLFW's key-name lookup.
#include <gtest/gtest.h>

#include <sstream>

#include "fake_keyboard.h"
#include "flush_counter.h"
#include "text_entry_rules.h"

namespace {

// Drives stepTextEntry with one key event after another and checks what it may change: the typed
// line, the event's pending flag and the output stream. The fixture holds all three, so successive
// steps in a test build on the same line, while each step puts a new event in the slot. Key names
// come from fakeKeyName, and keyNameLookups shows whether a step asked for one. Where a step
// returns Consumed or Quit the tests expect pending cleared; where it returns Idle they expect the
// flag untouched.
class TextEntry : public ::testing::Test {
protected:
    // The counter is not part of the fixture, so lookups from an earlier test in the same process
    // would otherwise break the checks for 0.
    void SetUp() override { keyNameLookups = 0; }

    TextEntryOutcome step(int key, int action, bool enabled = true)
    {
        return stepOn(key, scancodeOf(key), action, enabled);
    }
    // Takes the scancode apart from the key code, so that a test can press two physical keys that
    // report the same key code.
    TextEntryOutcome stepOn(int key, int scancode, int action, bool enabled = true)
    {
        slot = pressedKey{action, key, scancode, 0};
        // Building a pressedKey does not make it pending; without this the step would return Idle
        // for every key.
        slot.pending = true;
        return stepTextEntry(slot, enabled, text, fakeKeyName, out);
    }

    pressedKey slot;
    std::string text;
    std::ostringstream out;
};

TEST_F(TextEntry, PressesOfPrintableKeysAppendTheirNames)
{
    EXPECT_EQ(step(GLFW_KEY_A, PRESS), TextEntryOutcome::Consumed);
    EXPECT_FALSE(slot.pending);
    step(GLFW_KEY_SPACE, PRESS);
    step(GLFW_KEY_GRAVE_ACCENT, PRESS);
    step(KEY_126, PRESS);  // the top of the range
    EXPECT_EQ(text, "a `~");
    EXPECT_EQ(out.str(), "") << "nothing is printed before Enter";
}

TEST_F(TextEntry, SpaceAppendsABlankWithoutAskingForAName)
{
    step(GLFW_KEY_SPACE, PRESS);
    EXPECT_EQ(text, " ");
    // The text alone would not prove this, since a lookup could also have supplied a blank.
    EXPECT_EQ(keyNameLookups, 0);
}

TEST_F(TextEntry, AKeyWithoutANameIsConsumedAndAppendsNothing)
{
    text = "x";
    // Z is inside the printable range but the fake layout has no name for it. The event is still
    // used up, so it is not looked up again on the next frame.
    EXPECT_EQ(step(GLFW_KEY_Z, PRESS), TextEntryOutcome::Consumed);
    EXPECT_FALSE(slot.pending);
    EXPECT_EQ(text, "x");
}

// The name comes from the key pressed, not from its key code: the two keys
// that share GLFW_KEY_SLASH each type their own.
TEST_F(TextEntry, KeysThatShareAKeyCodeEachTypeTheirOwnName)
{
    // Going back to the first key shows that a name is not remembered by key code: "/" comes out,
    // then the three-byte name, then "/" again.
    stepOn(GLFW_KEY_SLASH, 97, PRESS);
    stepOn(GLFW_KEY_SLASH, 61, PRESS);
    stepOn(GLFW_KEY_SLASH, 97, PRESS);
    EXPECT_EQ(text, "/\xE2\x82\xAC/");
}

TEST_F(TextEntry, EnterPrintsTheLineFlushedAndEmptiesIt)
{
    // The fixture's own stream cannot tell whether it was flushed, so this test passes one whose
    // buffer counts flushes.
    FlushCounter buffer;
    std::ostream flushed(&buffer);
    text = "hi there";
    slot = pressedKey{PRESS, GLFW_KEY_ENTER, scancodeOf(GLFW_KEY_ENTER), 0};
    slot.pending = true;
    EXPECT_EQ(stepTextEntry(slot, true, text, fakeKeyName, flushed), TextEntryOutcome::Consumed);
    EXPECT_EQ(buffer.str(), "hi there\n");
    EXPECT_EQ(buffer.flushes, 1);
    EXPECT_FALSE(slot.pending);
    EXPECT_EQ(text, "");
}

TEST_F(TextEntry, EnterOnAnEmptyLinePrintsAnEmptyLine)
{
    step(GLFW_KEY_ENTER, PRESS);
    step(GLFW_KEY_ENTER, PRESS);
    EXPECT_EQ(out.str(), "\n\n");
}

TEST_F(TextEntry, BackspaceRemovesTheLastWholeCharacter)
{
    struct Case {
        std::string before;
        std::string after;
    };
    // Taking off one byte would leave half a character: from "a\xC3\xB6" both B6 and its lead byte
    // C3 have to go, leaving "a".
    const Case cases[] = {
        {"ab", "a"},
        {"a", ""},
        {"a\xC3\xB6", "a"},  // two bytes
        {"\xC3\xB6", ""},
        {"\xC3\xB6\xC3\xB6", "\xC3\xB6"},
        {"x\xE2\x82\xAC", "x"},    // three bytes
        {"\xF0\x9F\x98\x80", ""},  // four bytes
        {"\xC3\xB6"
         "a",
         "\xC3\xB6"},      // ASCII after a multi-byte character
        {"\x80\x80", ""},  // stray continuation bytes: stops at the start
    };
    for (const auto& c : cases) {
        text = c.before;
        EXPECT_EQ(step(GLFW_KEY_BACKSPACE, PRESS), TextEntryOutcome::Consumed);
        EXPECT_EQ(text, c.after) << "from \"" << c.before << '"';
        EXPECT_FALSE(slot.pending);
    }
}

TEST_F(TextEntry, TypedMultiByteNamesAreErasedWithOneBackspaceEach)
{
    // These names are two, three and four bytes long, so the line shrinks from 9 bytes to 5, then
    // 2, then 0.
    step(GLFW_KEY_SEMICOLON, PRESS);
    step(GLFW_KEY_SLASH, PRESS);
    step(GLFW_KEY_0, PRESS);
    EXPECT_EQ(text, "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80");
    step(GLFW_KEY_BACKSPACE, PRESS);
    EXPECT_EQ(text, "\xC3\xB6\xE2\x82\xAC");
    step(GLFW_KEY_BACKSPACE, PRESS);
    EXPECT_EQ(text, "\xC3\xB6");
    step(GLFW_KEY_BACKSPACE, PRESS);
    EXPECT_EQ(text, "");
}

TEST_F(TextEntry, BackspaceOnAnEmptyLineLeavesTheEventPending)
{
    // With nothing to erase, the key counts as not acted on, unlike a Backspace that removes a
    // character.
    EXPECT_EQ(step(GLFW_KEY_BACKSPACE, PRESS), TextEntryOutcome::Idle);
    EXPECT_TRUE(slot.pending);
    // Looked at again on the next frame, still never acted on.
    EXPECT_EQ(stepTextEntry(slot, true, text, fakeKeyName, out), TextEntryOutcome::Idle);
    EXPECT_TRUE(slot.pending);
    EXPECT_EQ(text, "");
}

TEST_F(TextEntry, EscapePressAsksToQuitWithoutPrintingTheLine)
{
    text = "unsaid";
    EXPECT_EQ(step(GLFW_KEY_ESCAPE, PRESS), TextEntryOutcome::Quit);
    EXPECT_FALSE(slot.pending);
    EXPECT_EQ(out.str(), "");
}

TEST_F(TextEntry, ReleasesRepeatsAndOtherKeysAreNeverActedOn)
{
    struct Case {
        const char* name;
        int key;
        int action;
    };
    const Case cases[] = {
        {"letter release", GLFW_KEY_A, RELEASE},
        {"letter repeat", GLFW_KEY_A, REPEAT},
        {"space repeat", GLFW_KEY_SPACE, REPEAT},
        {"enter release", GLFW_KEY_ENTER, RELEASE},
        {"enter repeat", GLFW_KEY_ENTER, REPEAT},
        {"backspace repeat", GLFW_KEY_BACKSPACE, REPEAT},
        {"escape release", GLFW_KEY_ESCAPE, RELEASE},
        {"escape repeat", GLFW_KEY_ESCAPE, REPEAT},
        {"below space", GLFW_KEY_SPACE - 1, PRESS},
        {"above 126", KEY_126 + 1, PRESS},
        {"tab", GLFW_KEY_TAB, PRESS},
        {"right arrow", GLFW_KEY_RIGHT, PRESS},
        {"F1", GLFW_KEY_F1, PRESS},
        {"keypad 0", GLFW_KEY_KP_0, PRESS},
        {"left shift", GLFW_KEY_LEFT_SHIFT, PRESS},
        {"unknown key", GLFW_KEY_UNKNOWN, PRESS},
    };
    for (const auto& c : cases) {
        // Refilled for each row and never empty, so that a Backspace repeat wrongly acted on would
        // have a character to remove.
        text = "ab";
        EXPECT_EQ(step(c.key, c.action), TextEntryOutcome::Idle) << c.name;
        EXPECT_TRUE(slot.pending) << c.name;
        EXPECT_EQ(text, "ab") << c.name;
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(keyNameLookups, 0);
}

TEST_F(TextEntry, NothingHappensWhileTheTestIsOffOrNothingIsPending)
{
    text = "ab";
    // One key for each action: quit, print, erase and append. Each is pending, so only the
    // disabled flag holds it back.
    for (const int key : {GLFW_KEY_ESCAPE, GLFW_KEY_ENTER, GLFW_KEY_BACKSPACE, GLFW_KEY_A}) {
        EXPECT_EQ(step(key, PRESS, false), TextEntryOutcome::Idle) << key;
        EXPECT_TRUE(slot.pending);
    }
    slot = pressedKey{PRESS, GLFW_KEY_ESCAPE, scancodeOf(GLFW_KEY_ESCAPE), 0};  // already handled
    EXPECT_EQ(stepTextEntry(slot, true, text, fakeKeyName, out), TextEntryOutcome::Idle);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(out.str(), "");
}

}  // namespace
