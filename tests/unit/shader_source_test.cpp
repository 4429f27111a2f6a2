// Reading shader source files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// Bigger than the reader's chunk many times over, so a reader that keeps
// only one chunk, or stops after the first, is caught.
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
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("rchar:", 0) == 0) {
            return std::stoll(line.substr(6));
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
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
        EXPECT_EQ(readShaderSource(c.path), c.source) << c.name;
        // Refused for what it is, not read up to the size bound first.
        EXPECT_LT(bytesReadByThisProcess() - before, 1LL << 20U) << c.name;
    }
}

}  // namespace
