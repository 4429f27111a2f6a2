// Standard streams: closed descriptors at start, failed output at the end.
#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace {

int firstFailure = 0;  // errno of the first write to stdout that failed

void noteFailure(int error)
{
    if (firstFailure == 0) {
        firstFailure = error != 0 ? error : EIO;
    }
}

// Keeps the failure for the report at the end, then lets stdout write again:
// its error flag is sticky, and a later line may well get through (space
// freed on the disk, a pipe's reader catching up). What was lost stays lost.
void noteFailureAndCarryOn(int error)
{
    noteFailure(error);
    std::clearerr(stdout);
}

// What std::cout writes through when it is synchronised with stdio, plus a
// note of the first failure: every byte goes straight into stdout's buffer,
// so printf and std::cout output keep their order. A failure is noted, never
// passed on to std::cout: a stream told of one goes bad and writes nothing
// more for the rest of the run.
class WatchedStdout final : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (std::fputc(traits_type::to_char_type(c), stdout) == EOF) {
            noteFailureAndCarryOn(errno);
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        const std::size_t written = std::fwrite(text, 1, static_cast<std::size_t>(count), stdout);
        if (written != static_cast<std::size_t>(count)) {
            noteFailureAndCarryOn(errno);
        }
        return count;
    }
    int sync() override
    {
        flushStandardOutput();
        return 0;
    }
};

}  // namespace

void openClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is this one, the ones below being open.
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                close(opened);
            }
        }
    }
}

void watchStandardOutput()
{
    // Never destroyed: std::cout is flushed once more after static
    // destructors have run, and must still find its buffer.
    static auto* const buffer = new WatchedStdout;
    std::cout.rdbuf(buffer);
}

void flushStandardOutput()
{
    // A printf line longer than stdout's buffer is written at once and may
    // have failed already; its reason is still in errno, this being called
    // right after it.
    if (std::ferror(stdout) != 0) {
        noteFailureAndCarryOn(errno);
    }
    if (std::fflush(stdout) != 0) {
        noteFailureAndCarryOn(errno);
    }
    // Something outside these functions may have set them; either would
    // silence every later line.
    if (std::ferror(stdout) != 0) {
        noteFailureAndCarryOn(0);
    }
    std::cout.clear();
}

int finishStandardOutput()
{
    flushStandardOutput();
    if (firstFailure == 0) {
        return 0;
    }
    std::fprintf(stderr, "Error: standard output: %s\n", std::strerror(firstFailure));
    return 1;
}
