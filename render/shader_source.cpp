// Shader source reading.
#include "shader_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// Closes the descriptor on every way out.
class OpenFile {
public:
    explicit OpenFile(const std::string& path)
        // O_NONBLOCK: a FIFO with no writer must not hold startup up. It has
        // no effect on reading a regular file, the only kind read here.
        : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~OpenFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// Bytes past the claimed size go through this much stack first; for a
// regular file it only ever sees the end.
constexpr std::size_t SPILL_BYTES = 4096;

// One read, tried again when a signal cut it short.
long readRetrying(const ReadSome& readSome, char* into, std::size_t room)
{
    for (;;) {
        const long got = readSome(into, room);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

}  // namespace

std::optional<std::string> readShaderSourceFrom(const ReadSome& readSome, std::size_t expectedBytes,
                                                std::size_t maxBytes)
{
    try {
        std::string text;
        // The one allocation for a file that is as long as it claims: its
        // bytes, and the "\n" its last line may lack.
        text.reserve(std::min(expectedBytes, maxBytes) + 1);
        text.resize(std::min(expectedBytes, maxBytes));
        std::size_t used = 0;
        while (used < text.size()) {
            const long got = readRetrying(readSome, &text[used], text.size() - used);
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                break;  // shorter than it claimed
            }
            used += static_cast<std::size_t>(got);
        }
        text.resize(used);
        // Whatever follows, if anything: the end of a regular file, or all
        // of a file that claimed no size.
        char spill[SPILL_BYTES];
        for (;;) {
            const std::size_t room = std::min(sizeof spill, maxBytes + 1 - text.size());
            const long got = readRetrying(readSome, spill, room);
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            if (text.size() + static_cast<std::size_t>(got) > maxBytes) {
                return std::nullopt;  // grew past the bound while being read
            }
            text.append(spill, static_cast<std::size_t>(got));
        }
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        return text;
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // reported like any other file that cannot be read
    }
}

std::optional<std::string> readShaderSource(const std::string& path, std::size_t maxBytes)
{
    const OpenFile file(path);
    struct stat info = {};
    if (file.fd() < 0 || fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    const int fd = file.fd();
    return readShaderSourceFrom(
        [fd](char* into, std::size_t room) { return static_cast<long>(read(fd, into, room)); },
        static_cast<std::size_t>(info.st_size), maxBytes);
}
