// Reading shader source files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "proc_figures.h"
#include "scratch_dir.h"
#include "shader_source.h"

namespace {

namespace fs = std::filesystem;

class ShaderSource : public ::testing::Test {
protected:
    std::string fileWith(const std::string& bytes) const
    {
        scratch.write("shader.glsl", bytes);
        return scratch.file("shader.glsl");
    }

    testing_support::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(ShaderSource, EveryLineEndsInExactlyOneNewline)
{
    struct Case {
        const char* name;
        std::string file;
        std::string source;
    };
    const Case cases[] = {
        {"terminated lines", "a\nb\n", "a\nb\n"},
        {"last line without terminator", "a\nb", "a\nb\n"},
        {"empty file", "", ""},
        {"blank lines", "\n\n", "\n\n"},
        {"CRLF is kept", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lone CR stays inside a line", "a\rb", "a\rb\n"},
        {"a NUL byte is kept", std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
        {"binary bytes", "\xFF\xFE\x01\n", "\xFF\xFE\x01\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readShaderSource(fileWith(c.file)), c.source) << c.name;
    }
}

// Hundreds of pages, in a file that claims its size: a reader that keeps
// only a part of it is caught.
TEST_F(ShaderSource, ALongFileIsReadWhole)
{
    std::string file;
    for (int i = 0; i < 200000; ++i) {
        file += "// line " + std::to_string(i) + "\n";
    }
    ASSERT_GT(file.size(), std::size_t{1} << 20U);
    const auto source = readShaderSource(fileWith(file));
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->size(), file.size());
    EXPECT_TRUE(*source == file) << "the text differs";
}

// A file as a kernel may hand it over (procfs, FUSE, 9p): a few bytes a
// read, the piece sizes taken in turn, each read perhaps first cut short by
// a signal, perhaps failing once `failAt` bytes have gone.
struct InPieces {
    std::string bytes;
    std::vector<std::size_t> pieces;
    bool interrupted = false;
    std::size_t failAt = std::string::npos;
};

ReadSome readerOf(const InPieces& file)
{
    return [&file, done = std::size_t{0}, reads = std::size_t{0},
            signalled = false](char* into, std::size_t room) mutable -> long {
        if (file.interrupted && !signalled) {
            signalled = true;
            errno = EINTR;
            return -1;
        }
        signalled = false;
        if (done >= file.failAt) {
            errno = EIO;
            return -1;
        }
        const std::size_t piece = file.pieces[reads++ % file.pieces.size()];
        const std::size_t n = std::min({piece, room, file.bytes.size() - done});
        file.bytes.copy(into, n, done);
        done += n;
        return static_cast<long>(n);
    };
}

std::string linesOf(std::size_t bytes)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += "float f" + std::to_string(i) + " = 1.0;\n";
    }
    return text;
}

// Sizes and the first byte that differs, rather than pages of text.
std::string difference(const std::optional<std::string>& got,
                       const std::optional<std::string>& want)
{
    const auto describe = [](const std::optional<std::string>& text) {
        return text ? std::to_string(text->size()) + " bytes" : std::string("nothing");
    };
    std::string said = "got " + describe(got) + ", want " + describe(want);
    if (got && want) {
        const auto at = std::mismatch(got->begin(), got->end(), want->begin(), want->end());
        said += ", first differing at byte " + std::to_string(at.first - got->begin());
    }
    return said;
}

TEST(ShaderSourceInPieces, EveryPieceIsKept)
{
    const std::string lines = linesOf(20000);
    struct Case {
        const char* name;
        InPieces file;
        std::size_t claimed;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {"as long as it claims, 7 bytes a read", {lines, {7}}, lines.size(), lines},
        {"claims 0 as procfs does, pieces of a page and more", {lines, {4096, 5000, 1}}, 0, lines},
        {"claims 0, a byte a read, no final newline", {"a\nb", {1}}, 0, "a\nb\n"},
        {"longer than it claims", {lines, {64}}, 100, lines},
        {"shorter than it claims", {"a\nb\n", {1, 2}}, lines.size(), "a\nb\n"},
        {"every read first cut short by a signal", {lines, {3000}, true}, lines.size(), lines},
        {"a read that fails after the first piece",
         {lines, {100}, false, 100},
         lines.size(),
         std::nullopt},
        {"a read that fails past the claimed size", {lines, {100}, false, 1000}, 500, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = readShaderSourceFrom(readerOf(c.file), c.claimed, MAX_SHADER_SOURCE_BYTES);
        EXPECT_TRUE(got == c.source) << c.name << ": " << difference(got, c.source);
    }
}

TEST(ShaderSourceInPieces, TheSizeBoundHoldsAcrossPieces)
{
    const InPieces file{"abcdefgh\n", {2}};  // 9 bytes
    for (const std::size_t claimed : {std::size_t{0}, std::size_t{4}, std::size_t{9}}) {
        SCOPED_TRACE(claimed);
        EXPECT_EQ(readShaderSourceFrom(readerOf(file), claimed, 9), "abcdefgh\n");
        EXPECT_EQ(readShaderSourceFrom(readerOf(file), claimed, 8), std::nullopt);
    }
}

std::string getlineJoin(const std::string& path)
{
    std::ifstream in(path);
    std::string joined;
    for (std::string line; std::getline(in, line);) {
        joined += line + "\n";
    }
    return joined;
}

// procfs files report size 0 and still have text (NUL-separated, no final
// newline here): the reader must not trust the size and read to the end.
TEST_F(ShaderSource, AFileWhoseSizeIsUnknownIsReadToItsEnd)
{
    const char* const path = "/proc/self/cmdline";
    ASSERT_EQ(fs::file_size(path), 0U);
    const std::string joined = getlineJoin(path);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(readShaderSource(path), joined);
}

TEST_F(ShaderSource, TheSizeBoundHoldsForKnownAndUnknownSizes)
{
    const std::string path = fileWith("abcdefgh\n");  // 9 bytes
    EXPECT_EQ(readShaderSource(path, 9), "abcdefgh\n");
    EXPECT_EQ(readShaderSource(path, 8), std::nullopt);
    // A procfs file says 0 bytes up front; the bound must stop it anyway.
    // Its bytes are the join less the "\n" added at the end.
    const std::size_t bytes = getlineJoin("/proc/self/cmdline").size() - 1;
    EXPECT_NE(readShaderSource("/proc/self/cmdline", bytes), std::nullopt);
    EXPECT_EQ(readShaderSource("/proc/self/cmdline", bytes - 1), std::nullopt);
    // Sparse: 40 GiB on paper, nothing on disk, refused before any read.
    const fs::path huge = dir / "huge.glsl";
    std::ofstream(huge).close();
    fs::resize_file(huge, 40ULL << 30U);
    EXPECT_EQ(readShaderSource(huge.string()), std::nullopt);
    fs::resize_file(huge, MAX_SHADER_SOURCE_BYTES + 1);
    EXPECT_EQ(readShaderSource(huge.string()), std::nullopt);
}

// Bytes this process has read so far, through read(2) and its kind.
long long bytesReadByThisProcess()
{
    const long long bytes = testing_support::procFigure("self", "io", "rchar");
    if (bytes < 0) {
        ADD_FAILURE() << "no rchar in /proc/self/io";
        return 0;
    }
    return bytes;
}

// Reads `path` on a thread of its own and gives up waiting after two
// seconds, so that a reader that blocks fails at once rather than when
// ctest's time runs out. A reader blocked opening `fifo` for want of a
// writer is then let go, by opening the other end, so the thread ends.
struct Bounded {
    std::optional<std::string> source;
    bool blocked;
};

Bounded readWithinTwoSeconds(const std::string& path, const fs::path& fifo)
{
    std::packaged_task<std::optional<std::string>()> task(
        [path] { return readShaderSource(path); });
    auto result = task.get_future();
    std::thread reader(std::move(task));
    const bool blocked = result.wait_for(std::chrono::seconds(2)) == std::future_status::timeout;
    if (blocked) {
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            close(writer);
        }
    }
    reader.join();
    return {result.get(), blocked};
}

TEST_F(ShaderSource, OnlyRegularFilesAreRead)
{
    ASSERT_EQ(mkfifo((dir / "fifo.glsl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.glsl");
    fs::create_symlink(fileWith("void main() {}\n"), dir / "link.glsl");
    fs::create_symlink(dir / "nowhere", dir / "dangling.glsl");
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {"missing", (dir / "missing.glsl").string(), std::nullopt},
        {"empty path", "", std::nullopt},
        {"a directory", dir.string(), std::nullopt},
        {"a dangling symlink", (dir / "dangling.glsl").string(), std::nullopt},
        {"a FIFO without a writer, which must not block", (dir / "fifo.glsl").string(),
         std::nullopt},
        {"a character device, endless", (dir / "zero.glsl").string(), std::nullopt},
        // Ends at once: read, it would be an empty source; only the kind of
        // file can refuse it.
        {"a character device with an end", "/dev/null", std::nullopt},
        {"a symlink to a regular file", (dir / "link.glsl").string(), "void main() {}\n"},
        // Opens as a regular file of size 0; the first read fails with EIO.
        {"a read that fails", "/proc/self/mem", std::nullopt},
    };
    for (const auto& c : cases) {
        const long long before = bytesReadByThisProcess();
        const Bounded read = readWithinTwoSeconds(c.path, dir / "fifo.glsl");
        EXPECT_FALSE(read.blocked) << c.name << ": still reading after 2 s";
        EXPECT_EQ(read.source, c.source) << c.name;
        // Refused for what it is, not read up to the size bound first.
        EXPECT_LT(bytesReadByThisProcess() - before, 1LL << 20U) << c.name;
    }
}

}  // namespace
