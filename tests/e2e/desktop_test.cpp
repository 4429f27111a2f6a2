// Typing as on a desktop whose display paces the frames at 60 Hz, where one
// event poll often holds a key press together with releases: overlapping
// keys, quick taps, Shift let go right after a letter, a held key.
#include <gtest/gtest.h>

#include "tollivane_run.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;

class SixtyHertz : public e2e::SharedServerSuite<> {};

TEST_F(SixtyHertz, OverlappingKeysQuickTapsAndHeldKeysTypeEachLetterOnce)
{
    ScratchDir dir;
    dir.addShippedShaders();
    RunOptions options;
    options.pacedAt60Hz = true;
    TollivaneRun run(*server, dir, options);
    run.waitUntilRunning();
    e2e::expectTypingAtDesktopPace(run);
    EXPECT_EQ(run.quitWithEscape(), 0);
}

}  // namespace
