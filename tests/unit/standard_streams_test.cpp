// The standard streams at the edges of a run, each case in a child process
// of its own (a death test), since it closes or redirects real descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "standard_streams.h"

namespace {

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

bool isDevNull(int fd)
{
    struct stat opened {};
    struct stat devNull {};
    return fstat(fd, &opened) == 0 && stat("/dev/null", &devNull) == 0 && S_ISCHR(opened.st_mode) &&
           opened.st_rdev == devNull.st_rdev;
}

// Ends the child with a status that says which descriptors are open, and
// 8 when the one that was closed is now something other than /dev/null.
[[noreturn]] void exitWithOpenDescriptors(int closed)
{
    std::_Exit((isOpen(0) ? 1 : 0) | (isOpen(1) ? 2 : 0) | (isOpen(2) ? 4 : 0) |
               (isDevNull(closed) ? 0 : 8));
}

TEST(StandardStreamsDeathTest, ClosedDescriptorsAreOpenedOnDevNull)
{
    for (const int closed : {0, 1, 2}) {
        SCOPED_TRACE(closed);
        EXPECT_EXIT(
            {
                close(closed);
                openClosedStandardStreams();
                exitWithOpenDescriptors(closed);
            },
            ::testing::ExitedWithCode(7), "");
    }
    // All three at once.
    EXPECT_EXIT(
        {
            close(0);
            close(1);
            close(2);
            openClosedStandardStreams();
            std::_Exit(isDevNull(0) && isDevNull(1) && isDevNull(2) ? 0 : 1);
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
            outputToDevFull();
            watchStandardOutput();
            std::cout << "a cursor line" << std::endl;
            std::cout << "and another" << std::endl;
            std::exit(finishStandardOutput());
        },
        ::testing::ExitedWithCode(1), "^Error: standard output: No space left on device\n$");
    EXPECT_EXIT(
        {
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

}  // namespace
