// The one-place key-event slot, alone and as the text-entry step sees it
// across event polls.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "fake_keyboard.h"
#include "text_entry_rules.h"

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
    void TearDown() override
    {
        lastPressedKey = pressedKey();
        stepBeforeNewPress = nullptr;
    }
};

// What the program's early step works on in these tests: the typed line
// and its output, and whether Escape ended the "process".
struct EarlyStep {
    std::string text;
    std::ostringstream out;
    bool quit = false;
};
EarlyStep* earlyStep = nullptr;

// Steps the slot as the frame loop does after a poll; true on Escape.
bool stepSlot(EarlyStep& step)
{
    step.quit = step.quit || stepTextEntry(lastPressedKey, true, step.text, fakeKeyName,
                                           step.out) == TextEntryOutcome::Quit;
    return step.quit;
}

TEST_F(KeySlot, WithNoEarlyStepSetANewerPressReplacesAPendingOne)
{
    ASSERT_EQ(stepBeforeNewPress, nullptr) << "the slot starts with no early step";
    keyTrack(nullptr, GLFW_KEY_A, 38, PRESS, 0);
    keyTrack(nullptr, GLFW_KEY_B, 56, PRESS, 0);
    EXPECT_EQ(lastPressedKey.key, GLFW_KEY_B);
    EXPECT_TRUE(lastPressedKey.pending);
}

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
    std::string printed = "";
};

// Each key pressed and released in polls of their own, as typed slowly.
std::vector<Event> eachInAPollOfItsOwn(std::initializer_list<int> keys)
{
    std::vector<Event> events;
    for (const int key : keys) {
        events.insert(events.end(), {{key, PRESS}, POLL, {key, RELEASE}, POLL});
    }
    return events;
}

TEST_F(KeySlot, APressIsKeptUntilTheTextEntryStepHasSeenIt)
{
    const SlotCase cases[] = {
        {"a line typed slowly, each event in a poll of its own, printed by Enter",
         eachInAPollOfItsOwn({GLFW_KEY_H, GLFW_KEY_I, GLFW_KEY_SPACE, GLFW_KEY_T, GLFW_KEY_H,
                              GLFW_KEY_E, GLFW_KEY_R, GLFW_KEY_E, GLFW_KEY_ENTER}),
         "",
         false,
         {GLFW_KEY_ENTER, RELEASE},
         "hi there\n"},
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
        {"two presses in one poll are both acted on, in order",
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_B, PRESS}},
         "ab",
         false,
         POLL},
        {"two taps in one poll type both letters",
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_A, RELEASE}, {GLFW_KEY_B, PRESS}, {GLFW_KEY_B, RELEASE}},
         "ab",
         false,
         POLL},
        {"a whole word of overlapping presses in one poll",
         {{GLFW_KEY_W, PRESS},
          {GLFW_KEY_O, PRESS},
          {GLFW_KEY_W, RELEASE},
          {GLFW_KEY_R, PRESS},
          {GLFW_KEY_O, RELEASE},
          {GLFW_KEY_D, PRESS},
          {GLFW_KEY_R, RELEASE},
          {GLFW_KEY_D, RELEASE}},
         "word",
         false,
         POLL},
        {"Backspace then a letter in one poll: the erase comes first",
         {{GLFW_KEY_A, PRESS}, POLL, {GLFW_KEY_BACKSPACE, PRESS}, {GLFW_KEY_B, PRESS}},
         "b",
         false,
         POLL},
        {"a letter then Backspace in one poll leave nothing",
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_BACKSPACE, PRESS}},
         "",
         false,
         POLL},
        {"Enter between letters in one poll prints the line first",
         {{GLFW_KEY_O, PRESS}, {GLFW_KEY_K, PRESS}, {GLFW_KEY_ENTER, PRESS}, {GLFW_KEY_A, PRESS}},
         "a",
         false,
         POLL,
         "ok\n"},
        {"Escape then a letter in one poll quits, the letter never typed",
         {{GLFW_KEY_A, PRESS}, {GLFW_KEY_ESCAPE, PRESS}, {GLFW_KEY_B, PRESS}},
         "a",
         true,
         {GLFW_KEY_B, PRESS}},  // stored as the process ends, never acted on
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
    // As the program sets it: the step, run on the line of the frame loop.
    stepBeforeNewPress = [](GLFWwindow* /*window*/) { stepSlot(*earlyStep); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastPressedKey = pressedKey();
        EarlyStep step;
        earlyStep = &step;
        std::vector<Event> events = c.events;
        events.push_back(POLL);
        for (const Event& event : events) {
            if (event.key == POLL.key) {
                stepSlot(step);
            } else {
                keyTrack(nullptr, event.key, scancodeOf(event.key), event.action, 0);
            }
            if (step.quit) {
                break;  // the process ends there: nothing after is acted on
            }
        }
        earlyStep = nullptr;
        EXPECT_EQ(step.text, c.typed);
        EXPECT_EQ(step.quit, c.quits);
        EXPECT_EQ(step.out.str(), c.printed);
        EXPECT_EQ(lastPressedKey.pending, c.leftPending.key != POLL.key);
        if (c.leftPending.key != POLL.key) {
            EXPECT_EQ(lastPressedKey.key, c.leftPending.key);
            EXPECT_EQ(lastPressedKey.action, c.leftPending.action);
        }
    }
}

}  // namespace
