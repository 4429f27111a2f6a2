// Typing as on a desktop whose display paces the frames at 60 Hz, where one
// event poll often holds a key press together with releases: overlapping
// keys, quick taps, Shift let go right after a letter, a held key.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <thread>

#include "tollivane_run.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::KeyEvent;
using testing_support::milliseconds;

// Key events sent together, so that they land in one poll; each batch is
// seen through a poll before the next is sent.
struct Batch {
    std::vector<KeyEvent> keys;
    milliseconds holdAfter{0};
};

struct Typing {
    const char* name;
    std::vector<Batch> batches;  // a quick tap of Enter follows
    std::string line;
};

unsigned long letter(char c)
{
    return XK_a + static_cast<unsigned long>(c - 'a');
}

// Each key pressed before the previous one comes up: press the next, then
// release the last, in the same poll.
std::vector<Batch> overlapped(const std::string& word)
{
    std::vector<Batch> batches;
    for (std::size_t i = 0; i < word.size(); ++i) {
        Batch batch{{{letter(word[i]), true}}};
        if (i > 0) {
            batch.keys.push_back({letter(word[i - 1]), false});
        }
        batches.push_back(batch);
    }
    batches.push_back({{{letter(word.back()), false}}});
    return batches;
}

class SixtyHertz : public e2e::SharedServerSuite<> {};

TEST_F(SixtyHertz, OverlappingKeysQuickTapsAndHeldKeysTypeEachLetterOnce)
{
    const Typing cases[] = {
        {"overlapping typing", overlapped("thequick"), "thequick"},
        {"s pressed just as a comes up", overlapped("as"), "as"},
        {"quick taps, press and release in one poll",
         {{{{XK_x, true}, {XK_x, false}}}, {{{XK_y, true}, {XK_y, false}}}},
         "xy"},
        {"Shift released right after the letter",
         {{{{XK_Shift_L, true}}}, {{{XK_a, true}, {XK_Shift_L, false}}}, {{{XK_a, false}}}},
         "a"},
        {"a key held until it autorepeats",
         {{{{XK_b, true}}, milliseconds(1200)}, {{{XK_b, false}}}},
         "b"},
    };
    ScratchDir dir;
    dir.addShippedShaders();
    RunOptions options;
    options.pacedAt60Hz = true;
    TollivaneRun run(*server, dir, options);
    run.waitUntilRunning();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Batch& batch : c.batches) {
            testing_support::sendKeys(display(), batch.keys);
            run.syncWithLoop();
            if (batch.holdAfter.count() > 0) {
                std::this_thread::sleep_for(batch.holdAfter);
                run.syncWithLoop();
            }
        }
        testing_support::sendKeys(display(), {{XK_Return, true}, {XK_Return, false}});
        EXPECT_EQ(run.nextTypedLine(), c.line);
    }
    EXPECT_EQ(run.quitWithEscape(), 0);
}

}  // namespace
