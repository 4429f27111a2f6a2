// The real binary started with standard streams that are closed or fail.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tollivane_run.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;
using testing_support::Point;
using testing_support::Stream;
using testing_support::XServer;

constexpr milliseconds EXIT_TIMEOUT(10000);

class StandardStreams : public e2e::SharedServerSuite<> {
protected:
    ScratchDir dir;
};

// The loop must run and both ways out must work: with a descriptor missing,
// the X connection would otherwise take its number and the program's output
// would go into the X protocol stream. Standard output closed or failing,
// ended by Escape, is a case of the table over desktops (desktops_test.cpp);
// here are the other closed streams and the window manager's close.
TEST_F(StandardStreams, AClosedOrFailingStreamIsNoObstacleEitherWayOut)
{
    struct Case {
        const char* name;
        bool stdinClosed;
        Stream out;
        TollivaneRun::Quit how;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"stdout closed, the window manager closes", false, Stream::Closed,
         TollivaneRun::Quit::WindowManager, 0, ""},
        {"stdin and stdout closed, Escape", true, Stream::Closed, TollivaneRun::Quit::Escape, 0,
         ""},
        {"stdin closed, Escape", true, Stream::Captured, TollivaneRun::Quit::Escape, 0, ""},
        {"stdout failing, the window manager closes", false, Stream::Full,
         TollivaneRun::Quit::WindowManager, 1, "Error: standard output: No space left on device\n"},
    };
    dir.addShippedShaders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.stdinClosed = c.stdinClosed;
        options.out = c.out;
        TollivaneRun run(*server, dir, options);
        run.waitForWindowShown();
        run.waitForFirstFrame();
        EXPECT_EQ(run.quit(c.how, EXIT_TIMEOUT), c.status);
        EXPECT_EQ(run.process().stderrText(), c.err);
        if (c.out == Stream::Captured) {
            EXPECT_EQ(run.process().stdoutText().rfind("Status: Using GLEW ", 0), 0U)
                << run.process().stdoutText();
        }
    }
}

// A cap on the size of files the program writes, with SIGXFSZ ignored, so
// that a write past it fails with EFBIG. The limit is 2 blocks: 1 KiB for
// dash, 2 KiB for bash, both far less than the lines sent here. The failure
// comes through std::cout (cursor lines), whose reason must be the real one.
TEST_F(StandardStreams, AFileSizeLimitIsReportedWithItsOwnReason)
{
    dir.addShippedShaders();
    RunOptions options;
    options.launchScript = "trap '' XFSZ; ulimit -f 2; exec \"$0\" >stdout.txt";
    TollivaneRun run(*server, dir, options);
    const Window window = run.waitForWindowShown();
    run.waitForFirstFrame();
    std::vector<Point> points;
    for (int i = 0; i < 300; ++i) {
        points.push_back({10 + i, 20 + i % 2});
    }
    testing_support::movePointerThrough(display(), window, points);
    // Escape comes after every move, so the lines over the limit were tried.
    EXPECT_EQ(run.quitWithEscape(EXIT_TIMEOUT), 1);
    EXPECT_EQ(run.process().stderrText(), "Error: standard output: File too large\n");
    std::ifstream written(dir.file("stdout.txt"));
    std::string first;
    std::getline(written, first);
    EXPECT_EQ(first.rfind("Status: Using GLEW ", 0), 0U) << first;
}

// A reader that stops reading a non-blocking pipe: once it is full, writes
// fail with EAGAIN and those lines are lost. When the reader catches up,
// every line after them must arrive, and the run still ends with status 1.
TEST_F(StandardStreams, AfterAFullNonBlockingPipeIsReadLaterLinesArrive)
{
    constexpr int MOVES = 5000;  // some 100 KB of lines: more than a pipe holds
    dir.addShippedShaders();
    RunOptions options;
    options.out = Stream::CapturedNonBlocking;
    TollivaneRun run(*server, dir, options);
    const Window window = run.waitUntilRunning();
    auto& process = run.process();

    // Not reading gives the program time to fill the pipe and go on; if it
    // was slower than that, nothing is lost and the round is tried again
    // with a longer pause.
    bool lost = false;
    std::size_t position = process.stdoutLines().size();
    for (int round = 0; round < 4 && !lost; ++round) {
        std::vector<Point> points;
        for (int i = 0; i < MOVES; ++i) {
            points.push_back({5 + i % 900, 5 + (i / 900) + 10 * round});
        }
        testing_support::movePointerThrough(display(), window, points);
        std::this_thread::sleep_for(milliseconds(1000) * (1 << round));
        process.waitForLine([](const std::string&) { return false; }, milliseconds(300), position);
        // A spot no move of the round went to: its line comes after theirs.
        const Point marker{950, 500};
        testing_support::movePointer(display(), window, marker.x, marker.y);
        const std::size_t from = position;
        const std::string expected = e2e::cursorLine(marker.x, marker.y);
        const auto line =
            process.waitForLine([&](const std::string& text) { return text == expected; },
                                milliseconds(10000), position);
        ASSERT_TRUE(line.has_value())
            << "no \"" << expected << "\" line within 10 s once the pipe was read: the lines "
            << "after a failed write are lost";
        lost = position - 1 - from < static_cast<std::size_t>(MOVES);
        for (std::size_t i = from; i < position; ++i) {
            ASSERT_TRUE(e2e::isCursorLine(process.stdoutLines()[i]))
                << "a broken line: " << process.stdoutLines()[i];
        }
    }
    ASSERT_TRUE(lost) << "the pipe never filled: no write failed";
    e2e::expectTypingStillWorks(run);
    EXPECT_EQ(run.quitWithEscape(EXIT_TIMEOUT), 1);
    EXPECT_EQ(process.stderrText(), "Error: standard output: Resource temporarily unavailable\n");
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
            e2e::expectOneErrorLine(run.process().stderrText());
        }
    }
}

}  // namespace
