// hexToDec, eraseLastUtf8Character and readShaderSource are each written
// differently from the plain algorithm they promise; this compares them with
// that algorithm (tests/reference) over edge strings and seeded random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../reference/literal_algorithms.h"
#include "colors.h"
#include "scratch_dir.h"
#include "shader_source.h"
#include "utf8.h"

namespace {

// The bytes on either side of every class boundary the three rules draw:
// digit ranges, lower case, line ends, NUL, ASCII/continuation/lead bytes.
constexpr unsigned char EDGE_BYTES[] = {'0',  '9',  'A',  'F',  'a',  'f',  'G',  '/',
                                        ':',  '@',  '#',  ' ',  '\n', '\r', '\0', 0x7F,
                                        0x80, 0xBF, 0xC0, 0xC3, 0xE2, 0xF0, 0xFF};

// Strings a plain table would likely miss or that hit a boundary exactly.
const std::vector<std::string>& edgeStrings()
{
    static const std::vector<std::string> strings = {
        "",
        "0",
        "F",
        "f",
        "#FF8800",
        "#ff8800",
        "12345678",
        "123456789",
        "FFFFFFFF",
        "FFFFFFFFF",
        "F0000000F",
        "1 2 3 4 5 6 7 8 9",
        "/:@G`g",
        "\n",
        "\n\n",
        "\r\n",
        "a\r\nb\r\n",
        "a\rb",
        "no final newline",
        std::string(1, '\0'),
        std::string("a\0b\n", 4),
        std::string("\n\0", 2),
        std::string("AB\0CD", 5),
        "\x80",
        "\xBF\xBF",
        "\xC0",
        "\xFF",
        "\x7F",
        "a\xC3",
        "\xC3\xB6",
        "a\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\x80\x80",
        "\x80\x80"
        "a",
        "a\x80\x80",
        "\xC3\x80\x80\x80\x80",
        "\xFF\x80",
        "1\xC3\xB6"
        "2",
    };
    return strings;
}

// The edge strings, then `count` random ones of up to `maxLength` bytes.
// Bytes come half from EDGE_BYTES, a quarter from the upper-case hex digits
// (so runs longer than eight digits occur) and a quarter from all 256. Only
// raw mt19937 output is used, which the standard fixes, so every library
// draws the same strings.
std::vector<std::string> inputs(std::uint32_t seed, int count, std::size_t maxLength)
{
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::mt19937 rng(seed);
    std::vector<std::string> result = edgeStrings();
    for (int n = 0; n < count; ++n) {
        // Half of the strings stay short, so short lengths are not rare when
        // maxLength is large.
        const std::size_t cap = rng() % 2 == 0 ? std::min<std::size_t>(maxLength, 40) : maxLength;
        const std::size_t length = rng() % (cap + 1);
        std::string text;
        text.reserve(length);
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint32_t pick = rng() % 4;
            if (pick < 2) {
                text += static_cast<char>(EDGE_BYTES[rng() % sizeof EDGE_BYTES]);
            } else if (pick == 2) {
                text += HEX_DIGITS[rng() % 16];
            } else {
                text += static_cast<char>(rng() % 256);
            }
        }
        result.push_back(std::move(text));
    }
    return result;
}

TEST(Differential, HexToDecEqualsThePlaceValueSumFromTheRight)
{
    const COLORS colors;
    for (const std::string& text : inputs(0x7011A0E1U, 5000, 40)) {
        // Both read a C string, so they stop at the first NUL alike.
        ASSERT_EQ(colors.hexToDec(text.c_str()), reference::hexToDec(text.c_str()))
            << "input bytes: " << reference::hexBytes(text);
    }
}

TEST(Differential, EraseLastUtf8CharacterEqualsAForwardCharacterWalk)
{
    for (const std::string& text : inputs(0x7011A0E2U, 5000, 40)) {
        std::string got = text;
        std::string want = text;
        eraseLastUtf8Character(got);
        reference::eraseLastUtf8Character(want);
        ASSERT_EQ(reference::hexBytes(got), reference::hexBytes(want))
            << "input bytes: " << reference::hexBytes(text);
    }
}

TEST(Differential, ReadShaderSourceEqualsTheGetlineJoin)
{
    const testing_support::ScratchDir dir;
    const std::string path = dir.file("input.glsl");
    for (const std::string& bytes : inputs(0x7011A0E3U, 2000, 4096)) {
        dir.write("input.glsl", bytes);
        const std::optional<std::string> want = reference::readShaderSource(path);
        ASSERT_TRUE(want.has_value()) << path;
        const std::optional<std::string> got = readShaderSource(path);
        ASSERT_TRUE(got.has_value()) << "input bytes: " << reference::hexBytes(bytes);
        ASSERT_EQ(reference::hexBytes(*got), reference::hexBytes(*want))
            << "input bytes: " << reference::hexBytes(bytes);
    }
}

}  // namespace
