// The one-place key-event slot, alone and as the text-entry step sees it
// across event polls.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fake_keyboard.h"
#include "text_entry.h"

namespace {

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
    keyTrack(nullptr, GLFW_KEY_A, 38, PRESS, GLFW_MOD_SHIFT);
    EXPECT_TRUE(lastPressedKey.pending);
    EXPECT_EQ(lastPressedKey.key, GLFW_KEY_A);
    EXPECT_EQ(lastPressedKey.scancode, 38);
    EXPECT_EQ(lastPressedKey.action, PRESS);
    EXPECT_EQ(lastPressedKey.mods, GLFW_MOD_SHIFT);
}

TEST_F(KeySlot, ANewEventReplacesAnythingButAPressNotYetActedOn)
{
    keyTrack(nullptr, GLFW_KEY_A, 38, RELEASE, GLFW_MOD_ALT);
    keyTrack(nullptr, GLFW_KEY_ENTER, 36, REPEAT, 0);  // a pending release is replaced
    EXPECT_EQ(lastPressedKey.key, GLFW_KEY_ENTER);
    EXPECT_EQ(lastPressedKey.action, REPEAT);
    EXPECT_EQ(lastPressedKey.mods, 0) << "no field survives from the earlier event";

    keyTrack(nullptr, GLFW_KEY_A, 38, PRESS, 0);
    lastPressedKey.pending = false;  // the step acted on it
    keyTrack(nullptr, GLFW_KEY_A, 38, RELEASE, 0);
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
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_A, RELEASE}},
         "a",
         false,
         POLL},
        {"overlapping typing: press of B, then release of A, in one poll",
         {{GLFW_KEY_A, PRESS},
          POLL,
          {GLFW_KEY_B, PRESS},
          {GLFW_KEY_A, RELEASE},
          POLL,
          {GLFW_KEY_B, RELEASE}},
         "ab",
         false,
         {GLFW_KEY_B, RELEASE}},
        {"overlapping typing of a word",
         {{GLFW_KEY_T, PRESS},
          POLL,
          {GLFW_KEY_H, PRESS},
          {GLFW_KEY_T, RELEASE},
          POLL,
          {GLFW_KEY_E, PRESS},
          {GLFW_KEY_H, RELEASE},
          {GLFW_KEY_E, RELEASE}},
         "the",
         false,
         POLL},
        {"Shift released right after a letter",
         {{GLFW_KEY_LEFT_SHIFT, PRESS}, POLL, {GLFW_KEY_A, PRESS}, {GLFW_KEY_LEFT_SHIFT, RELEASE}},
         "a",
         false,
         POLL},
        {"a press and its repeats in one poll",
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_A, REPEAT}, {GLFW_KEY_A, REPEAT}},
         "a",
         false,
         POLL},
        {"a held key repeating over several polls",
         {{GLFW_KEY_A, PRESS}, POLL, {GLFW_KEY_A, REPEAT}, POLL, {GLFW_KEY_A, REPEAT}},
         "a",
         false,
         {GLFW_KEY_A, REPEAT}},
        {"two presses in one poll keep only the second",
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_B, PRESS}},
         "b",
         false,
         POLL},
        {"two taps in one poll keep only the second",
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_A, RELEASE}, {GLFW_KEY_B, PRESS}, {GLFW_KEY_B, RELEASE}},
         "b",
         false,
         POLL},
        {"Escape pressed and released in one poll quits",
         {{GLFW_KEY_A, PRESS}, POLL, {GLFW_KEY_ESCAPE, PRESS}, {GLFW_KEY_ESCAPE, RELEASE}},
         "a",
         true,
         POLL},
        {"an Escape release alone does nothing",
         {{GLFW_KEY_ESCAPE, RELEASE}},
         "",
         false,
         {GLFW_KEY_ESCAPE, RELEASE}},
        {"Backspace on an empty line stays pending through its release",
         {{GLFW_KEY_BACKSPACE, PRESS}, POLL, {GLFW_KEY_BACKSPACE, RELEASE}},
         "",
         false,
         {GLFW_KEY_BACKSPACE, PRESS}},
        {"and a later press replaces it",
         {{GLFW_KEY_BACKSPACE, PRESS},
          {GLFW_KEY_BACKSPACE, RELEASE},
          POLL,
          {GLFW_KEY_A, PRESS},
          {GLFW_KEY_A, RELEASE}},
         "a",
         false,
         POLL},
        {"a press the step ignores is replaced by the next press",
         {{GLFW_KEY_TAB, PRESS}, {GLFW_KEY_TAB, RELEASE}, POLL, {GLFW_KEY_B, PRESS}},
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
                quit = stepTextEntry(lastPressedKey, true, text, fakeKeyName, out) ==
                       TextEntryOutcome::Quit;
                if (quit) {
                    break;
                }
            } else {
                keyTrack(nullptr, event.key, scancodeOf(event.key), event.action, 0);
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
