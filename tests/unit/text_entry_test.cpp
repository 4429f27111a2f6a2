// The text-entry rules, with a stand-in for GLFW's key-name lookup.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "flush_counter.h"
#include "text_entry.h"

namespace {

// Checks stepTextEntry against a fixed key layout, then runs it together with the key callback. In
// most tests the fixture's step builds a pending event, hands it over with the typed line and an
// output stream, and the test compares the outcome, the pending flag, the line and the output. The
// last test instead sends events through keyTrack into the shared lastPressedKey, and steps after
// each one. The constants are GLFW's action and key codes.
constexpr int RELEASE = 0;
constexpr int PRESS = 1;
constexpr int REPEAT = 2;
constexpr int SPACE = 32;
constexpr int KEY_A = 65;
constexpr int KEY_SEMICOLON = 59;  // "ö" on a German layout
constexpr int ESCAPE = 256;
constexpr int ENTER = 257;
constexpr int TAB = 258;
constexpr int BACKSPACE = 259;

// Counts calls of fakeKeyName across the whole process, so the fixture zeroes it before each test.
int lookups = 0;

// Names as a layout would give them; Space has a name here too, so that the
// test shows it is not the one used. Key 90 has no name.
const char* fakeKeyName(int key, int /*scancode*/)
{
    // Counted before the search, so a key without a name counts as a lookup too.
    ++lookups;
    static const std::map<int, const char*> names = {
        {SPACE, "space?"},
        {KEY_A, "a"},
        {72, "h"},
        {73, "i"},
        {84, "t"},
        {69, "e"},
        {82, "r"},
        {96, "`"},
        {126, "~"},
        {KEY_SEMICOLON, "\xC3\xB6"},
        {47, "\xE2\x82\xAC"},      // a three-byte name
        {48, "\xF0\x9F\x98\x80"},  // a four-byte name
    };
    const auto found = names.find(key);
    // The names are string literals, so the returned pointer stays valid after the call. A key
    // missing from the map, such as 90, gives null.
    return found == names.end() ? nullptr : found->second;
}

// Keeps the line and the output between steps, so that one test can type several keys in a row;
// the slot is replaced on each step.
class TextEntry : public ::testing::Test {
protected:
    void SetUp() override { lookups = 0; }

    TextEntryOutcome step(int key, int action, bool enabled = true)
    {
        // The scancode only has to be some number, because fakeKeyName ignores it.
        slot = pressedKey(action, key, key + 8, 0);
        // A newly built event is not pending, and the step leaves such an event alone.
        slot.pending = true;
        return stepTextEntry(slot, enabled, text, fakeKeyName, out);
    }

    pressedKey slot;
    std::string text;
    std::ostringstream out;
};

TEST_F(TextEntry, PressesOfPrintableKeysAppendTheirNames)
{
    EXPECT_EQ(step(KEY_A, PRESS), TextEntryOutcome::Consumed);
    EXPECT_FALSE(slot.pending);
    step(SPACE, PRESS);
    step(96, PRESS);
    step(126, PRESS);  // the top of the range
    EXPECT_EQ(text, "a `~");
    EXPECT_EQ(out.str(), "") << "nothing is printed before Enter";
}

TEST_F(TextEntry, SpaceAppendsABlankWithoutAskingForAName)
{
    step(SPACE, PRESS);
    EXPECT_EQ(text, " ");
    // The map names Space "space?", so both the text and this count would give away a lookup.
    EXPECT_EQ(lookups, 0);
}

TEST_F(TextEntry, AKeyWithoutANameIsConsumedAndAppendsNothing)
{
    text = "x";
    // Key 90 lies between 32 and 126, so it is taken as a printable key even though its lookup
    // returns null.
    EXPECT_EQ(step(90, PRESS), TextEntryOutcome::Consumed);
    EXPECT_FALSE(slot.pending);
    EXPECT_EQ(text, "x");
}

TEST_F(TextEntry, EnterPrintsTheLineFlushedAndEmptiesIt)
{
    FlushCounter buffer;
    std::ostream flushed(&buffer);
    text = "hi there";
    // Built by hand because step always writes to the fixture's out, which cannot count flushes.
    slot = pressedKey(PRESS, ENTER, 36, 0);
    slot.pending = true;
    EXPECT_EQ(stepTextEntry(slot, true, text, fakeKeyName, flushed), TextEntryOutcome::Consumed);
    EXPECT_EQ(buffer.str(), "hi there\n");
    EXPECT_EQ(buffer.flushes, 1);
    EXPECT_FALSE(slot.pending);
    EXPECT_EQ(text, "");
}

TEST_F(TextEntry, EnterOnAnEmptyLinePrintsAnEmptyLine)
{
    step(ENTER, PRESS);
    // The second Enter would print more than a newline if the first had left anything in the line.
    step(ENTER, PRESS);
    EXPECT_EQ(out.str(), "\n\n");
}

TEST_F(TextEntry, BackspaceRemovesTheLastWholeCharacter)
{
    struct Case {
        std::string before;
        std::string after;
    };
    // One literal is split in two because a hex escape takes in every hex digit that follows:
    // "\xB6a" would be read as a single escape, not as B6 and then the letter a.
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
        EXPECT_EQ(step(BACKSPACE, PRESS), TextEntryOutcome::Consumed);
        EXPECT_EQ(text, c.after) << "from \"" << c.before << '"';
        EXPECT_FALSE(slot.pending);
    }
}

TEST_F(TextEntry, TypedMultiByteNamesAreErasedWithOneBackspaceEach)
{
    step(KEY_SEMICOLON, PRESS);
    step(47, PRESS);
    step(48, PRESS);
    EXPECT_EQ(text, "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80");
    step(BACKSPACE, PRESS);
    EXPECT_EQ(text, "\xC3\xB6\xE2\x82\xAC");
    step(BACKSPACE, PRESS);
    EXPECT_EQ(text, "\xC3\xB6");
    step(BACKSPACE, PRESS);
    EXPECT_EQ(text, "");
}

TEST_F(TextEntry, BackspaceOnAnEmptyLineLeavesTheEventPending)
{
    // The line starts empty, so there is no character to remove and the event is not used up.
    EXPECT_EQ(step(BACKSPACE, PRESS), TextEntryOutcome::Idle);
    EXPECT_TRUE(slot.pending);
    // Looked at again on the next frame, still never acted on.
    EXPECT_EQ(stepTextEntry(slot, true, text, fakeKeyName, out), TextEntryOutcome::Idle);
    EXPECT_TRUE(slot.pending);
    EXPECT_EQ(text, "");
}

TEST_F(TextEntry, EscapePressAsksToQuitWithoutPrintingTheLine)
{
    text = "unsaid";
    EXPECT_EQ(step(ESCAPE, PRESS), TextEntryOutcome::Quit);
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
    // Each row misses on one point: the action is not a press, or the key is neither in 32 to 126
    // nor one of Enter, Backspace and Escape. 31 and 127 sit just outside the two ends of the
    // range.
    const Case cases[] = {
        {"letter release", KEY_A, RELEASE},
        {"letter repeat", KEY_A, REPEAT},
        {"space repeat", SPACE, REPEAT},
        {"enter release", ENTER, RELEASE},
        {"enter repeat", ENTER, REPEAT},
        {"backspace repeat", BACKSPACE, REPEAT},
        {"escape release", ESCAPE, RELEASE},
        {"escape repeat", ESCAPE, REPEAT},
        {"below space", 31, PRESS},
        {"above 126", 127, PRESS},
        {"tab", TAB, PRESS},
        {"right arrow", 262, PRESS},
        {"F1", 290, PRESS},
        {"keypad 0", 320, PRESS},
        {"left shift", 340, PRESS},
        {"unknown key", -1, PRESS},
    };
    for (const auto& c : cases) {
        text = "ab";
        EXPECT_EQ(step(c.key, c.action), TextEntryOutcome::Idle) << c.name;
        EXPECT_TRUE(slot.pending) << c.name;
        EXPECT_EQ(text, "ab") << c.name;
    }
    // Neither the stream nor the counter is reset between rows, so these two checks cover the
    // whole table.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(lookups, 0);
}

TEST_F(TextEntry, NothingHappensWhileTheTestIsOffOrNothingIsPending)
{
    text = "ab";
    for (const int key : {ESCAPE, ENTER, BACKSPACE, KEY_A}) {
        EXPECT_EQ(step(key, PRESS, false), TextEntryOutcome::Idle) << key;
        EXPECT_TRUE(slot.pending);
    }
    // Enabled this time but not pending. Escape would return Quit if the step did not look at the
    // flag first.
    slot = pressedKey(PRESS, ESCAPE, 9, 0);  // a press already handled
    EXPECT_EQ(stepTextEntry(slot, true, text, fakeKeyName, out), TextEntryOutcome::Idle);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(out.str(), "");
}

TEST_F(TextEntry, KeyEventsFromTheCallbackBuildAPrintedLine)
{
    // This slot lives outside the fixture, so an event left by other code is cleared before the
    // test starts.
    lastPressedKey = pressedKey();
    // H I Space T H E R E Enter, each a press seen in its own frame.
    for (const int key : {72, 73, SPACE, 84, 72, 69, 82, 69, ENTER}) {
        // The slot holds one event, so each press is stepped before its release arrives. H gives
        // "h" on the press and nothing on the release; if releases typed as well, the line would
        // begin "hhii".
        keyTrack(nullptr, key, key + 8, PRESS, 0);
        stepTextEntry(lastPressedKey, true, text, fakeKeyName, out);
        keyTrack(nullptr, key, key + 8, RELEASE, 0);
        stepTextEntry(lastPressedKey, true, text, fakeKeyName, out);
    }
    EXPECT_EQ(out.str(), "hi there\n");
    EXPECT_EQ(text, "");
}

}  // namespace
