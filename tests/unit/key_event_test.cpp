// The one-place key-event slot, alone and as the text-entry step sees it
// across event polls.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "text_entry.h"

namespace {

constexpr int RELEASE = 0;
constexpr int PRESS = 1;
constexpr int REPEAT = 2;
constexpr int KEY_A = 65;
constexpr int KEY_B = 66;
constexpr int KEY_E = 69;
constexpr int KEY_H = 72;
constexpr int KEY_T = 84;
constexpr int ESCAPE = 256;
constexpr int TAB = 258;
constexpr int BACKSPACE = 259;
constexpr int LEFT_SHIFT = 340;

// The program's slot as it was before the first test touched it: taken by a
// global environment, which runs after static initialisation.
pressedKey slotAtStart;
bool slotTaken = false;

class SlotSnapshot : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!slotTaken) {  // environments are set up again on --gtest_repeat
            slotAtStart = lastPressedKey;
            slotTaken = true;
        }
    }
};
[[maybe_unused]] const auto* const snapshot = ::testing::AddGlobalTestEnvironment(new SlotSnapshot);

// Letters name themselves in lower case, as on a US layout.
const char* letterName(int key, int /*scancode*/)
{
    static const auto names = [] {
        std::array<std::array<char, 2>, 26> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = {static_cast<char>('a' + i), '\0'};
        }
        return table;
    }();
    return key >= 'A' && key <= 'Z' ? names[static_cast<std::size_t>(key - 'A')].data() : nullptr;
}

class KeySlot : public ::testing::Test {
protected:
    void SetUp() override { lastPressedKey = pressedKey(); }
    void TearDown() override { lastPressedKey = pressedKey(); }
};

TEST_F(KeySlot, TheProgramsSlotStartsIdleWithZeroFields)
{
    ASSERT_TRUE(slotTaken);
    EXPECT_FALSE(slotAtStart.pending);
    EXPECT_EQ(slotAtStart.action, 0);
    EXPECT_EQ(slotAtStart.key, 0);
    EXPECT_EQ(slotAtStart.scancode, 0);
    EXPECT_EQ(slotAtStart.mods, 0);
}

TEST_F(KeySlot, KeyTrackStoresTheWholeEventAndMarksItPending)
{
    keyTrack(nullptr, 65, 38, PRESS, 0x0001);
    EXPECT_TRUE(lastPressedKey.pending);
    EXPECT_EQ(lastPressedKey.key, 65);
    EXPECT_EQ(lastPressedKey.scancode, 38);
    EXPECT_EQ(lastPressedKey.action, PRESS);
    EXPECT_EQ(lastPressedKey.mods, 0x0001);
}

TEST_F(KeySlot, ANewEventReplacesAnythingButAPressNotYetActedOn)
{
    keyTrack(nullptr, KEY_A, 38, RELEASE, 0x0004);
    keyTrack(nullptr, 257, 36, REPEAT, 0);  // a pending release is replaced
    EXPECT_EQ(lastPressedKey.key, 257);
    EXPECT_EQ(lastPressedKey.action, REPEAT);
    EXPECT_EQ(lastPressedKey.mods, 0) << "no field survives from the earlier event";

    keyTrack(nullptr, KEY_A, 38, PRESS, 0);
    lastPressedKey.pending = false;  // the step acted on it
    keyTrack(nullptr, KEY_A, 38, RELEASE, 0);
    EXPECT_TRUE(lastPressedKey.pending);
    EXPECT_EQ(lastPressedKey.action, RELEASE) << "a handled press is replaced";
}

// Key events as GLFW delivers them; POLL marks the end of one event poll,
// after which the text-entry step runs on the program's slot.
struct Event {
    int key;
    int action;
};
constexpr Event POLL{-1, -1};

struct SlotCase {
    const char* name;
    std::vector<Event> events;  // a final poll follows the last event
    std::string typed;
    bool quits;
    Event leftPending;  // what stays in the slot at the end, or POLL for idle
};

TEST_F(KeySlot, APressIsKeptUntilTheTextEntryStepHasSeenIt)
{
    const SlotCase cases[] = {
        {"a quick tap: press and release in one poll",
         {{KEY_A, PRESS}, {KEY_A, RELEASE}},
         "a",
         false,
         POLL},
        {"overlapping typing: press of B, then release of A, in one poll",
         {{KEY_A, PRESS}, POLL, {KEY_B, PRESS}, {KEY_A, RELEASE}, POLL, {KEY_B, RELEASE}},
         "ab",
         false,
         {KEY_B, RELEASE}},
        {"overlapping typing of a word",
         {{KEY_T, PRESS},
          POLL,
          {KEY_H, PRESS},
          {KEY_T, RELEASE},
          POLL,
          {KEY_E, PRESS},
          {KEY_H, RELEASE},
          {KEY_E, RELEASE}},
         "the",
         false,
         POLL},
        {"Shift released right after a letter",
         {{LEFT_SHIFT, PRESS}, POLL, {KEY_A, PRESS}, {LEFT_SHIFT, RELEASE}},
         "a",
         false,
         POLL},
        {"a press and its repeats in one poll",
         {{KEY_A, PRESS}, {KEY_A, REPEAT}, {KEY_A, REPEAT}},
         "a",
         false,
         POLL},
        {"a held key repeating over several polls",
         {{KEY_A, PRESS}, POLL, {KEY_A, REPEAT}, POLL, {KEY_A, REPEAT}},
         "a",
         false,
         {KEY_A, REPEAT}},
        {"two presses in one poll keep only the second",
         {{KEY_A, PRESS}, {KEY_B, PRESS}},
         "b",
         false,
         POLL},
        {"two taps in one poll keep only the second",
         {{KEY_A, PRESS}, {KEY_A, RELEASE}, {KEY_B, PRESS}, {KEY_B, RELEASE}},
         "b",
         false,
         POLL},
        {"Escape pressed and released in one poll quits",
         {{KEY_A, PRESS}, POLL, {ESCAPE, PRESS}, {ESCAPE, RELEASE}},
         "a",
         true,
         POLL},
        {"an Escape release alone does nothing", {{ESCAPE, RELEASE}}, "", false, {ESCAPE, RELEASE}},
        {"Backspace on an empty line stays pending through its release",
         {{BACKSPACE, PRESS}, POLL, {BACKSPACE, RELEASE}},
         "",
         false,
         {BACKSPACE, PRESS}},
        {"and a later press replaces it",
         {{BACKSPACE, PRESS}, {BACKSPACE, RELEASE}, POLL, {KEY_A, PRESS}, {KEY_A, RELEASE}},
         "a",
         false,
         POLL},
        {"a press the step ignores is replaced by the next press",
         {{TAB, PRESS}, {TAB, RELEASE}, POLL, {KEY_B, PRESS}},
         "b",
         false,
         POLL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastPressedKey = pressedKey();
        std::string text;
        std::ostringstream out;
        bool quit = false;
        std::vector<Event> events = c.events;
        events.push_back(POLL);
        for (const Event& event : events) {
            if (event.key == POLL.key) {
                quit = stepTextEntry(lastPressedKey, true, text, letterName, out) ==
                       TextEntryOutcome::Quit;
                if (quit) {
                    break;
                }
            } else {
                keyTrack(nullptr, event.key, event.key + 8, event.action, 0);
            }
        }
        EXPECT_EQ(text, c.typed);
        EXPECT_EQ(quit, c.quits);
        EXPECT_EQ(lastPressedKey.pending, c.leftPending.key != POLL.key);
        if (c.leftPending.key != POLL.key) {
            EXPECT_EQ(lastPressedKey.key, c.leftPending.key);
            EXPECT_EQ(lastPressedKey.action, c.leftPending.action);
        }
    }
}

}  // namespace
