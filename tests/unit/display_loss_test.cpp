// A display connection that hangs up: seen without waiting, reported once,
// and ending the process from a thread of its own when the main thread is
// stuck elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "display_loss.h"

namespace {

// The program's end of a connection, and the server's end to drop.
struct Connection {
    Connection()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
            ADD_FAILURE() << "no socket pair";
        }
    }
    ~Connection()
    {
        for (const int end : ends) {
            if (end >= 0) {
                close(end);
            }
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void serverGoes()
    {
        close(ends[1]);
        ends[1] = -1;
    }
    int program() const { return ends[0]; }
    int server() const { return ends[1]; }

    int ends[2] = {-1, -1};
};

TEST(DisplayLoss, AHangupIsSeenOnlyOnceTheServerHasGone)
{
    Connection connection;
    EXPECT_FALSE(connectionHungUp(connection.program()));
    // Data waiting to be read is not a hangup, and is left for its reader.
    ASSERT_EQ(write(connection.server(), "event", 5), 5);
    EXPECT_FALSE(connectionHungUp(connection.program()));
    connection.serverGoes();
    EXPECT_TRUE(connectionHungUp(connection.program()));
    char buffer[8] = {};
    EXPECT_EQ(read(connection.program(), buffer, sizeof buffer), 5)
        << "the hangup check read the data";
}

TEST(DisplayLoss, AHangupCanBeWaitedForAWhile)
{
    Connection connection;
    EXPECT_FALSE(connectionHungUp(connection.program(), std::chrono::milliseconds(50)))
        << "no hangup yet";
    std::thread server([&connection] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection.serverGoes();
    });
    EXPECT_TRUE(connectionHungUp(connection.program(), std::chrono::milliseconds(5000)));
    server.join();
}

TEST(DisplayLoss, AClosedDescriptorIsNoHangup)
{
    Connection connection;
    const int closed = dup(connection.program());
    ASSERT_GE(closed, 0);
    close(closed);
    EXPECT_FALSE(connectionHungUp(closed));
}

// CPU time a process has spent, user and system, in clock ticks: fields 14
// and 15 of /proc/PID/stat, counted after the parenthesised command name.
long long cpuTicks(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) {
            utime = std::stoll(field);
        } else if (number == 15) {
            stime = std::stoll(field);
        }
    }
    return utime + stime;
}

// The watch waits for good and costs nothing while it waits: a child with
// its main thread asleep, its display connection up for a while, spends
// (next to) no CPU time, and still ends with the loss report when the
// server goes at last. A watch that polls once and gives up leaves the child
// running; one that polls without waiting burns the whole while.
TEST(DisplayLoss, TheWatchWaitsForGoodAndSpendsNoCpuTimeWhileItWaits)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    int errPipe[2];
    ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[1]);
        close(errPipe[0]);
        dup2(errPipe[1], STDERR_FILENO);
        endProcessWhenHungUp(ends[0], "Wayland");
        for (;;) {
            pause();  // asleep, as a main thread blocked elsewhere
        }
    }
    close(ends[0]);
    close(errPipe[1]);

    constexpr auto WAITING = std::chrono::milliseconds(1500);
    std::this_thread::sleep_for(WAITING);
    const long long spent = cpuTicks(child);
    int status = 0;
    const bool endedEarly = waitpid(child, &status, WNOHANG) == child;
    // The server goes only now.
    close(ends[1]);
    pollfd err{errPipe[0], POLLIN, 0};
    std::string text;
    while (!endedEarly && poll(&err, 1, 2000) > 0) {
        char buffer[128];
        const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(errPipe[0]);
    bool ended = endedEarly;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }

    EXPECT_FALSE(endedEarly) << "the child ended while its display was still there";
    ASSERT_TRUE(ended) << "the watch did not end the process once the server went: "
                          "it stopped watching";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(text, "Error: lost the connection to the Wayland display\n");
    // A tenth of the time waited, in ticks (usually 100 a second): an idle
    // wait spends none, a polling loop all of it.
    const long long ticksPerSecond = sysconf(_SC_CLK_TCK);
    EXPECT_GE(spent, 0);
    EXPECT_LT(spent, ticksPerSecond * WAITING.count() / 1000 / 10)
        << "CPU time spent by the waiting watch, in ticks";
}

// In the death tests the connection is made inside the child: a forked
// child's server end would stay open in the parent.

TEST(DisplayLossDeathTest, TheLossIsReportedOnceWhoeverSeesItFirst)
{
    EXPECT_EXIT(
        {
            const bool first = reportDisplayLost("Wayland");
            const bool second = reportDisplayLost("X");
            std::fprintf(stderr, "first %d second %d\n", first, second);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Error: lost the connection to the Wayland display\nfirst 1 second 0\n$");
}

TEST(DisplayLossDeathTest, TheWatchEndsAProcessStuckElsewhereWithStatusOne)
{
    EXPECT_EXIT(
        {
            Connection connection;
            endProcessWhenHungUp(connection.program(), "Wayland");
            connection.serverGoes();
            // The main thread busy for good, as in a poll that never returns.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < until) {
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "^Error: lost the connection to the Wayland display\n$");
}

TEST(DisplayLossDeathTest, TheWatchLetsAProcessWhoseServerStaysRunOn)
{
    EXPECT_EXIT(
        {
            Connection connection;
            endProcessWhenHungUp(connection.program(), "Wayland");
            ASSERT_EQ(write(connection.server(), "event", 5), 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::fputs("still running\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^still running\n$");
}

TEST(DisplayLossDeathTest, ABrokenPipeOnTheGoneConnectionIsTheLoss)
{
    EXPECT_EXIT(
        {
            Connection connection;
            treatBrokenPipeOnAsDisplayLoss(connection.program(), "X");
            connection.serverGoes();
            // A request written after the server went: SIGPIPE.
            const ssize_t written = write(connection.program(), "request", 7);
            std::fprintf(stderr, "write returned %zd\n", written);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "^Error: lost the connection to the X display\n$");
}

TEST(DisplayLossDeathTest, ABrokenPipeElsewhereEndsTheProcessAsBefore)
{
    EXPECT_EXIT(
        {
            Connection connection;
            treatBrokenPipeOnAsDisplayLoss(connection.program(), "X");
            // Standard output into a pipe whose reader has gone, the display
            // still there.
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0) {
                std::_Exit(2);
            }
            close(pipeEnds[0]);
            const ssize_t written = write(pipeEnds[1], "line\n", 5);
            std::fprintf(stderr, "write returned %zd\n", written);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE), "^$");
}

TEST(DisplayLossDeathTest, AGlfwReasonWrittenFirstIsTheOneErrorLine)
{
    EXPECT_EXIT(
        {
            const bool first = reportFailure("EGL: Failed to initialize EGL");
            const bool second = reportDisplayLost("Wayland");
            std::fprintf(stderr, "first %d second %d\n", first, second);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^Error: EGL: Failed to initialize EGL\nfirst 1 second 0\n$");
}

TEST(DisplayLossDeathTest, BeforeTheConnectionIsKnownABrokenPipeNotOnTheStreamsIsTheLoss)
{
    EXPECT_EXIT(
        {
            treatBrokenPipeOnAsDisplayLoss(-1, "X");
            Connection connection;
            connection.serverGoes();
            const ssize_t written = write(connection.program(), "request", 7);
            std::fprintf(stderr, "write returned %zd\n", written);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "^Error: lost the connection to the X display\n$");
}

TEST(DisplayLossDeathTest, BeforeTheConnectionIsKnownABrokenStandardOutputEndsTheProcessAsBefore)
{
    EXPECT_EXIT(
        {
            treatBrokenPipeOnAsDisplayLoss(-1, "X");
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0 || dup2(pipeEnds[1], STDOUT_FILENO) < 0) {
                std::_Exit(2);
            }
            close(pipeEnds[0]);
            const ssize_t written = write(STDOUT_FILENO, "line\n", 5);
            std::fprintf(stderr, "write returned %zd\n", written);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE), "^$");
}

TEST(DisplayLossDeathTest, ASigpipeTheParentIgnoredStaysIgnored)
{
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_IGN);
            Connection connection;
            treatBrokenPipeOnAsDisplayLoss(connection.program(), "X");
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0) {
                std::_Exit(2);
            }
            close(pipeEnds[0]);
            const ssize_t written = write(pipeEnds[1], "line\n", 5);
            std::fprintf(stderr, "write returned %zd, %s\n", written,
                         errno == EPIPE ? "EPIPE" : "another error");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^write returned -1, EPIPE\n$");
}

TEST(DisplayLossDeathTest, TheHangupSignalEndsAProcessBlockedWritingAFullPipe)
{
    EXPECT_EXIT(
        {
            Connection connection;
            endProcessOnHangupSignal(connection.program(), "X");
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0) {
                std::_Exit(2);
            }
            std::thread server([&connection] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                connection.serverGoes();
            });
            server.detach();
            // Nobody reads: the pipe fills and the write blocks for good.
            static char line[4096];
            for (;;) {
                if (write(pipeEnds[1], line, sizeof line) < 0 && errno != EINTR) {
                    std::_Exit(2);
                }
            }
        },
        ::testing::ExitedWithCode(1), "^Error: lost the connection to the X display\n$");
}

TEST(DisplayLossDeathTest, TheHangupSignalLetsAProcessWhoseServerSpeaksRunOn)
{
    EXPECT_EXIT(
        {
            Connection connection;
            endProcessOnHangupSignal(connection.program(), "X");
            for (int i = 0; i < 5; ++i) {
                ASSERT_EQ(write(connection.server(), "event", 5), 5);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            char buffer[32] = {};
            // Interrupted reads carry on: the events all arrive.
            std::size_t got = 0;
            while (got < 25) {
                const ssize_t n = read(connection.program(), buffer, sizeof buffer);
                if (n <= 0) {
                    std::_Exit(2);
                }
                got += static_cast<std::size_t>(n);
            }
            std::fputs("still running\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^still running\n$");
}

// A real fault, not a raised signal: the faulting read runs again once the
// handler returns, under whatever handler comes next.
void readAnUnmappedPage()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::_Exit(2);
    }
    std::fprintf(stderr, "read %d\n", *static_cast<volatile int*>(page));
}

TEST(DisplayLossDeathTest, ACrashOnceTheConnectionHasGoneIsTheLoss)
{
    EXPECT_EXIT(
        {
            Connection connection;
            treatBrokenPipeOnAsDisplayLoss(connection.program(), "X");
            treatCrashOnAsDisplayLoss();
            connection.serverGoes();
            readAnUnmappedPage();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "^Error: lost the connection to the X display\n$");
}

TEST(DisplayLossDeathTest, ACrashBeforeTheConnectionIsKnownIsTheLossOfTheSocketThatHungUp)
{
    EXPECT_EXIT(
        {
            treatBrokenPipeOnAsDisplayLoss(-1, "X");
            treatCrashOnAsDisplayLoss();
            // Not bound under /tmp/.X11-unix: a compositor's.
            Connection connection;
            connection.serverGoes();
            readAnUnmappedPage();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "^Error: lost the connection to the Wayland display\n$");
}

// The handler there before (the default's core dump, or a sanitizer's
// report) stands for any crash that is not the display's.
void onCrashBefore(int /*signal*/)
{
    const char text[] = "the crash handler before\n";
    _exit(write(STDERR_FILENO, text, sizeof text - 1) > 0 ? 3 : 4);
}

TEST(DisplayLossDeathTest, ACrashWithTheDisplayStillThereGoesToTheHandlerBefore)
{
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, onCrashBefore);
            Connection connection;
            treatBrokenPipeOnAsDisplayLoss(connection.program(), "X");
            treatCrashOnAsDisplayLoss();
            readAnUnmappedPage();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "^the crash handler before\n$");
}

}  // namespace
