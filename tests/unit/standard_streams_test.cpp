// The standard streams at the edges of a run, each case in a child process
// of its own (a death test), since it closes or redirects real descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "standard_streams.h"

namespace {

// Called first in every child: one that hangs (a write that blocks, a read
// that never ends) is killed by SIGALRM within seconds, failing its test,
// instead of holding the whole suite until ctest's timeout.
void limitTheChildsTime()
{
    alarm(10);
}

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

bool isDevNull(int fd)
{
    struct stat opened = {};
    struct stat devNull = {};
    return fstat(fd, &opened) == 0 && stat("/dev/null", &devNull) == 0 && S_ISCHR(opened.st_mode) &&
           opened.st_rdev == devNull.st_rdev;
}

// Standard input must read; standard output and error must write.
bool isOpenForItsUse(int fd)
{
    const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
    return fd == STDIN_FILENO ? mode == O_RDONLY || mode == O_RDWR
                              : mode == O_WRONLY || mode == O_RDWR;
}

// Ends the child with a status that says which descriptors are open, and
// 8 when the one that was closed is now something other than /dev/null,
// 16 when it cannot be used the way its number says.
[[noreturn]] void exitWithOpenDescriptors(int closed)
{
    std::_Exit((isOpen(0) ? 1 : 0) | (isOpen(1) ? 2 : 0) | (isOpen(2) ? 4 : 0) |
               (isDevNull(closed) ? 0 : 8) | (isOpenForItsUse(closed) ? 0 : 16));
}

TEST(StandardStreamsDeathTest, ClosedDescriptorsAreOpenedOnDevNull)
{
    for (const int closed : {0, 1, 2}) {
        SCOPED_TRACE(closed);
        EXPECT_EXIT(
            {
                limitTheChildsTime();
                close(closed);
                openClosedStandardStreams();
                exitWithOpenDescriptors(closed);
            },
            ::testing::ExitedWithCode(7), "");
    }
    // All three at once.
    EXPECT_EXIT(
        {
            limitTheChildsTime();
            close(0);
            close(1);
            close(2);
            openClosedStandardStreams();
            std::_Exit(isDevNull(0) && isDevNull(1) && isDevNull(2) && isOpenForItsUse(0) &&
                               isOpenForItsUse(1) && isOpenForItsUse(2)
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Makes standard output the write end of a new pipe; returns the read end.
int stdoutIntoAPipe()
{
    int pipeEnds[2] = {-1, -1};
    if (pipe(pipeEnds) != 0) {
        std::_Exit(9);
    }
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[1]);
    return pipeEnds[0];
}

[[noreturn]] void writeThroughAPipeLeftOpen()
{
    limitTheChildsTime();
    const int readEnd = stdoutIntoAPipe();
    openClosedStandardStreams();
    // Still the pipe: what is written arrives at its other end.
    char got = 0;
    std::_Exit(write(STDOUT_FILENO, "x", 1) == 1 && read(readEnd, &got, 1) == 1 && got == 'x' ? 0
                                                                                              : 1);
}

TEST(StandardStreamsDeathTest, AnOpenDescriptorIsLeftAsItIs)
{
    EXPECT_EXIT(writeThroughAPipeLeftOpen(), ::testing::ExitedWithCode(0), "");
}

// Standard output on /dev/full: every write fails with ENOSPC.
void outputToDevFull()
{
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
    close(full);
}

TEST(StandardStreamsDeathTest, AFailedWriteOfEitherKindIsReportedOnceWithStatusOne)
{
    EXPECT_EXIT(
        {
            limitTheChildsTime();
            outputToDevFull();
            watchStandardOutput();
            std::cout << "a cursor line" << std::endl;
            std::cout << "and another" << std::endl;
            std::exit(finishStandardOutput());
        },
        ::testing::ExitedWithCode(1), "^Error: standard output: No space left on device\n$");
    EXPECT_EXIT(
        {
            limitTheChildsTime();
            outputToDevFull();
            watchStandardOutput();
            std::printf("Status: a formatted line\n");
            flushStandardOutput();
            std::exit(finishStandardOutput());
        },
        ::testing::ExitedWithCode(1), "^Error: standard output: No space left on device\n$");
}

// printf and std::cout lines through one pipe, read back after the end.
[[noreturn]] void writeBothKindsToAPipe()
{
    limitTheChildsTime();
    const int readEnd = stdoutIntoAPipe();
    watchStandardOutput();
    std::printf("one\n");
    flushStandardOutput();
    std::cout << "two " << 3 << std::endl;
    const int status = finishStandardOutput();
    char text[16] = {};
    const ssize_t got = read(readEnd, text, sizeof text - 1);
    std::_Exit(status == 0 && got == 10 && std::string(text) == "one\ntwo 3\n" ? 0 : 1);
}

TEST(StandardStreamsDeathTest, OutputThatArrivesEndsWithStatusZeroAndInOrder)
{
    EXPECT_EXIT(writeBothKindsToAPipe(), ::testing::ExitedWithCode(0), "^$");
}

// Everything waiting in the pipe, read without blocking.
std::string drain(int readEnd)
{
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(readEnd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void coutLine(const char* text)
{
    std::cout << text << std::endl;
}

// One character at a time, as a stream writes a char.
void coutCharacters(const char* text)
{
    for (const char* c = text; *c != '\0'; ++c) {
        std::cout << *c;
    }
    std::cout << std::endl;
}

void printfLine(const char* text)
{
    std::printf("%s\n", text);
    flushStandardOutput();
}

using LineWriter = void (*)(const char*);

// One write fails (stdout is /dev/full), then the cause clears (stdout is a
// pipe again): the lines after it arrive, written either way, and the run
// still ends with the report and status 1. 9: a later line went missing.
[[noreturn]] void failOnceThenRecover(LineWriter failing, const char* lost)
{
    limitTheChildsTime();
    outputToDevFull();
    watchStandardOutput();
    failing(lost);
    const int readEnd = stdoutIntoAPipe();
    coutLine("a cursor line");
    printfLine("a formatted line");
    const bool arrived = drain(readEnd) == "a cursor line\na formatted line\n" && std::cout.good();
    std::_Exit(arrived ? finishStandardOutput() : 9);
}

TEST(StandardStreamsDeathTest, AfterAFailedWriteOfEitherKindLaterLinesStillArrive)
{
    // A short line fails only when stdout's buffer is flushed; one longer
    // than the buffer (a long compile log, a long typed line) fails in the
    // write itself, which std::cout hears of first.
    const std::string longLine(64 * 1024, 'x');
    struct Case {
        const char* name;
        LineWriter failing;
        const char* lost;
    };
    const Case cases[] = {
        {"std::cout, a short line", coutLine, "lost"},
        {"std::cout, a line longer than the buffer", coutLine, longLine.c_str()},
        {"std::cout, a long line a character at a time", coutCharacters, longLine.c_str()},
        {"printf, a short line", printfLine, "lost"},
        {"printf, a line longer than the buffer", printfLine, longLine.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(failOnceThenRecover(c.failing, c.lost), ::testing::ExitedWithCode(1),
                    "^Error: standard output: No space left on device\n$");
    }
}

// Standard output on a pipe whose reader has gone: writes fail with EPIPE,
// SIGPIPE being ignored, as under a shell or service that ignores it.
void outputToAClosedPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
    close(stdoutIntoAPipe());
}

using Cause = void (*)();

// A write fails for one cause, then another for a second cause.
[[noreturn]] void failOneWayThenAnother(Cause first, Cause second)
{
    limitTheChildsTime();
    first();
    watchStandardOutput();
    coutLine("lost to the first cause");
    second();
    coutLine("lost to the second cause");
    printfLine("and this one too");
    std::exit(finishStandardOutput());
}

TEST(StandardStreamsDeathTest, OfTwoDifferentFailuresTheFirstIsReported)
{
    EXPECT_EXIT(failOneWayThenAnother(outputToDevFull, outputToAClosedPipe),
                ::testing::ExitedWithCode(1),
                "^Error: standard output: No space left on device\n$");
    EXPECT_EXIT(failOneWayThenAnother(outputToAClosedPipe, outputToDevFull),
                ::testing::ExitedWithCode(1), "^Error: standard output: Broken pipe\n$");
}

// A non-blocking pipe whose reader falls behind: writes fail with EAGAIN
// until it has read, and then go through again.
[[noreturn]] void outrunANonBlockingPipe()
{
    limitTheChildsTime();
    const int readEnd = stdoutIntoAPipe();
    fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    const int capacity = fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 4096);
    watchStandardOutput();
    int written = 0;
    for (; written * 20 < 2 * capacity; ++written) {
        std::cout << "Cursor at: " << 1000 + written % 9000 << " 120" << std::endl;
    }
    const std::string before = drain(readEnd);
    coutLine("typed after the reader caught up");
    const bool lost = before.size() < static_cast<std::size_t>(written) * 20;
    const bool arrived = drain(readEnd) == "typed after the reader caught up\n";
    std::_Exit(lost && arrived ? finishStandardOutput() : 9);
}

TEST(StandardStreamsDeathTest, ANonBlockingPipeThatFillsUpTakesLinesAgainOnceRead)
{
    EXPECT_EXIT(outrunANonBlockingPipe(), ::testing::ExitedWithCode(1),
                "^Error: standard output: Resource temporarily unavailable\n$");
}

}  // namespace
