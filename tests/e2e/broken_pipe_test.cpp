// Writes that meet a peer that has gone: standard output's reader closing
// its end (`tollivane | head -1`), with SIGPIPE at its default and with it
// ignored by the parent, and the X server gone while the program still has
// requests to send.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "tollivane_run.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;
using testing_support::XServer;

constexpr milliseconds EXIT_TIMEOUT(5000);

// A reader of the program's standard output that the test can close, as
// `head -1` does once it has its line: a FIFO whose read end is the test's.
class ClosableReader {
public:
    explicit ClosableReader(const ScratchDir& dir) : path_(dir.file("stdout.fifo"))
    {
        if (mkfifo(path_.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo " + path_);
        }
        // Opened first and without blocking, so that the program's open for
        // writing finds a reader and goes on at once.
        fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error("open " + path_);
        }
    }
    ~ClosableReader() { closeEnd(); }
    ClosableReader(const ClosableReader&) = delete;
    ClosableReader& operator=(const ClosableReader&) = delete;

    const std::string& path() const { return path_; }

    // Everything written so far, up to a first whole line.
    std::string firstLine(milliseconds timeout)
    {
        const auto deadline = testing_support::Clock::now() + timeout;
        while (text_.find('\n') == std::string::npos && testing_support::Clock::now() < deadline) {
            char buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                text_.append(buffer, static_cast<std::size_t>(n));
            } else {
                std::this_thread::sleep_for(milliseconds(10));
            }
        }
        return text_.substr(0, text_.find('\n'));
    }

    void closeEnd()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    std::string text_;
};

// Starts the program with its standard output into the reader, after the
// launch script's `prelude`, waits until it runs, reads the status line and
// closes the reader, then moves the pointer so that cursor lines are written.
struct RunWithReaderGone {
    RunWithReaderGone(XServer& server, const std::string& prelude)
        : reader(dir), options(makeOptions(prelude, reader.path()))
    {
        dir.addShippedShaders();
        run = std::make_unique<TollivaneRun>(server, dir, options);
        run->waitForWindowShown();
        run->waitForFirstFrame();
        EXPECT_EQ(reader.firstLine(EXIT_TIMEOUT).rfind("Status: Using GLEW ", 0), 0U);
        reader.closeEnd();
        for (int i = 0; i < 5 && run->process().running(); ++i) {
            run->movePointerTo(200 + 10 * i, 200);
            std::this_thread::sleep_for(milliseconds(50));
        }
    }

    static RunOptions makeOptions(const std::string& prelude, const std::string& fifo)
    {
        RunOptions options;
        options.out = testing_support::Stream::Discarded;
        options.launchScript = prelude + "exec \"$0\" >" + fifo;
        return options;
    }

    ScratchDir dir;
    ClosableReader reader;
    RunOptions options;
    std::unique_ptr<TollivaneRun> run;
};

TEST(ClosedPipe, AReaderThatGoesAwayEndsItBySigpipeStatus141)
{
    XServer server(XServer::WindowManager::Openbox);
    RunWithReaderGone started(server, "");
    // Killed by the signal, as the shell reports it: 128 + 13.
    EXPECT_EQ(started.run->process().waitForExit(EXIT_TIMEOUT), 141)
        << "a write to a pipe with no reader must end the program by SIGPIPE";
    EXPECT_EQ(started.run->process().stderrText(), "");
}

TEST(ClosedPipe, WithSigpipeIgnoredByTheParentItRunsOnAndReportsTheFailedWrite)
{
    XServer server(XServer::WindowManager::Openbox);
    // The parent asked for no SIGPIPE: the program keeps that, sees EPIPE,
    // and says so at the end.
    RunWithReaderGone started(server, "trap '' PIPE; ");
    ASSERT_TRUE(started.run->process().running())
        << "ended by a write to the closed pipe, status "
        << started.run->process().waitForExit(milliseconds(0)).value_or(-1);
    EXPECT_EQ(started.run->quitWithEscape(), 1);
    EXPECT_EQ(started.run->process().stderrText(), "Error: standard output: Broken pipe\n");
}

// A request written to the X server after it has gone: SIGPIPE, before
// Xlib can read the end of the connection, is the display's loss too, in
// the same words. The shim makes that write the first thing the program
// does once the server has died.
TEST(XServerGone, ARequestWrittenToTheGoneServerIsTheDisplaysLoss)
{
    XServer server(XServer::WindowManager::Openbox);
    ScratchDir dir;
    dir.addShippedShaders();
    RunOptions options;
    options.preload = {TOLLIVANE_LATE_HANGUP_SHIM};
    options.setEnv = {{"TOLLIVANE_LATE_HANGUP_REPORT", dir.file("request-written")}};
    TollivaneRun run(server, dir, options);
    run.waitUntilRunning();
    server.killServer();
    const auto status = run.process().waitForExit(milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "still running 2 s after the X server died";
    EXPECT_EQ(*status, 1) << "losing the display is no normal close, nor a death by SIGPIPE";
    EXPECT_EQ(run.process().stderrText(), "Error: lost the connection to the X display\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("request-written")))
        << "no request met the gone server: Xlib read the end of the connection first";
}

}  // namespace
