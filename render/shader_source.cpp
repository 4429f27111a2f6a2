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

constexpr std::size_t CHUNK = std::size_t{64} << 10U;

// Reads to the end of the file, in chunks, as long as it stays within
// `maxBytes`. A file whose size is not known up front (procfs reports 0)
// is read the same way.
std::optional<std::string> readAll(int fd, std::size_t expected, std::size_t maxBytes)
{
    std::string text;
    text.reserve(expected + 1);  // one more, to see the end without a reallocation
    std::size_t used = 0;
    for (;;) {
        const std::size_t room = std::min(CHUNK, maxBytes + 1 - used);
        text.resize(used + room);
        const ssize_t got = read(fd, &text[used], room);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
        if (used > maxBytes) {
            return std::nullopt;  // grew past the bound while being read
        }
    }
    text.resize(used);
    return text;
}

}  // namespace

std::optional<std::string> readShaderSource(const std::string& path, std::size_t maxBytes)
{
    const OpenFile file(path);
    struct stat info = {};
    if (file.fd() < 0 || fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    try {
        std::optional<std::string> source =
            readAll(file.fd(), static_cast<std::size_t>(info.st_size), maxBytes);
        if (source && !source->empty() && source->back() != '\n') {
            *source += '\n';
        }
        return source;
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // reported like any other file that cannot be read
    }
}
