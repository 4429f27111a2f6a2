// The real binary started with standard streams that are closed or fail.
#include <gtest/gtest.h>

#include <algorithm>

#include "tollivane_run.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;
using testing_support::Stream;
using testing_support::XServer;

constexpr milliseconds EXIT_TIMEOUT(10000);

class StandardStreams : public e2e::SharedServerSuite<> {
protected:
    ScratchDir dir;
};

// The loop must run and both ways out must work: with a descriptor missing,
// the X connection would otherwise take its number and the program's output
// would go into the X protocol stream.
TEST_F(StandardStreams, AClosedStreamIsNoObstacle)
{
    struct Case {
        const char* name;
        bool stdinClosed;
        Stream out;
        bool closeByWindowManager;
    };
    const Case cases[] = {
        {"stdout closed, Escape", false, Stream::Closed, false},
        {"stdout closed, the window manager closes", false, Stream::Closed, true},
        {"stdin and stdout closed, Escape", true, Stream::Closed, false},
        {"stdin closed, Escape", true, Stream::Captured, false},
    };
    dir.addShippedShaders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.stdinClosed = c.stdinClosed;
        options.out = c.out;
        TollivaneRun run(*server, dir, options);
        const Window window = run.waitForWindowShown();
        run.waitForFirstFrame();
        if (c.closeByWindowManager) {
            testing_support::requestClose(display(), window);
            EXPECT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 0);
        } else {
            EXPECT_EQ(run.quitWithEscape(EXIT_TIMEOUT), 0);
        }
        EXPECT_EQ(run.process().stderrText(), "");
        if (c.out == Stream::Captured) {
            EXPECT_EQ(run.process().stdoutText().rfind("Status: Using GLEW ", 0), 0U)
                << run.process().stdoutText();
        }
    }
}

TEST_F(StandardStreams, AStandardOutputThatFailsIsReportedAtTheEndWithStatusOne)
{
    dir.addShippedShaders();
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "the window manager closes");
        RunOptions options;
        options.out = Stream::Full;
        TollivaneRun run(*server, dir, options);
        const Window window = run.waitForWindowShown();
        run.waitForFirstFrame();
        if (byEscape) {
            EXPECT_EQ(run.quitWithEscape(EXIT_TIMEOUT), 1);
        } else {
            testing_support::requestClose(display(), window);
            EXPECT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 1);
        }
        EXPECT_EQ(run.process().stderrText(), "Error: standard output: No space left on device\n");
    }
}

TEST(StandardError, ClosedOnTheFailurePathTheProgramStillEndsWithStatusOne)
{
    XServer server(XServer::WindowManager::Absent, XServer::Glx::Missing);
    ScratchDir dir;
    dir.addShippedShaders();
    for (const Stream err : {Stream::Captured, Stream::Closed}) {
        SCOPED_TRACE(err == Stream::Closed ? "stderr closed" : "stderr open");
        RunOptions options;
        options.err = err;
        TollivaneRun run(server, dir, options);
        EXPECT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 1);
        EXPECT_EQ(run.process().stdoutText(), "");
        if (err == Stream::Captured) {
            const std::string& text = run.process().stderrText();
            EXPECT_EQ(text.rfind("Error: ", 0), 0U) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        }
    }
}

}  // namespace
