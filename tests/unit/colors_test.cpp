// Hex colour codes to integers.
#include <gtest/gtest.h>

#include "colors.h"

namespace {

struct HexCase {
    const char* text;
    std::uint32_t value;
};

TEST(HexToDec, ConvertsUpperCaseDigitsAndSkipsEverythingElse)
{
    const HexCase cases[] = {
        {"", 0},
        {"0", 0},
        {"9", 9},
        {"F", 15},
        {"FF", 255},
        {"ff", 0},    // lower case is not a digit here
        {"#1A", 26},  // '#' skipped
        {"#FF8800", 0xFF8800},
        {"1G2", 18},  // 'G' skipped without moving the place
        {"A b C", 0xAC},
        {"/:@G[`", 0},  // the bytes on each side of the digit ranges
        {"FFFFFFFF", 0xFFFFFFFFU},
        {"100000000", 0},  // the ninth digit from the right adds nothing
        {"123456789", 0x23456789},
        {"FFFFFFFFF", 0xFFFFFFFFU},
        {"\200F", 15},  // bytes from 0x80 up are skipped (octal escapes)
        {"1\303\2662", 18},
        {"\xFF\xFE", 0},
    };
    const COLORS colors;
    for (const auto& c : cases) {
        EXPECT_EQ(colors.hexToDec(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
