// Reading shader source files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shader_source.h"

namespace {

namespace fs = std::filesystem;

class ShaderSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "shader-source-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string fileWith(const std::string& bytes) const
    {
        const fs::path path = dir / "shader.glsl";
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir;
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

TEST_F(ShaderSource, ALongFileIsReadWhole)
{
    std::string file;
    for (int i = 0; i < 100000; ++i) {
        file += "// line " + std::to_string(i) + "\n";
    }
    const auto source = readShaderSource(fileWith(file));
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->size(), file.size());
    EXPECT_EQ(*source, file);
}

TEST_F(ShaderSource, AFileWhoseSizeIsUnknownIsReadToItsEnd)
{
    // procfs reports size 0 and its own text: NUL-separated, no final newline.
    std::ifstream reference("/proc/self/cmdline");
    std::string joined;
    for (std::string line; std::getline(reference, line);) {
        joined += line + "\n";
    }
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(readShaderSource("/proc/self/cmdline"), joined);
}

TEST_F(ShaderSource, UnreadablePathsGiveNothing)
{
    EXPECT_EQ(readShaderSource((dir / "missing.glsl").string()), std::nullopt);
    EXPECT_EQ(readShaderSource(dir.string()), std::nullopt) << "a directory";
    fs::create_symlink(dir / "nowhere", dir / "dangling.glsl");
    EXPECT_EQ(readShaderSource((dir / "dangling.glsl").string()), std::nullopt);
    EXPECT_EQ(readShaderSource(""), std::nullopt);
}

}  // namespace
