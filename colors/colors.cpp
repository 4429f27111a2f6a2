// Hex colour code conversion.
#include "colors.h"

#include <array>

namespace {

constexpr std::uint8_t SKIP = 0xFF;

// Value of every byte as an upper-case hex digit, or SKIP.
constexpr std::array<std::uint8_t, 256> makeDigitTable()
{
    std::array<std::uint8_t, 256> table{};
    // A loop: std::fill is constexpr only from C++20 on.
    for (auto& entry : table) {
        entry = SKIP;  // cppcheck-suppress useStlAlgorithm
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> DIGITS = makeDigitTable();

}  // namespace

std::uint32_t COLORS::hexToDec(const char* text) const
{
    // Summing digit x 16^(digits to its right) modulo 2^32 is the same as
    // Horner's rule from the left with a wrapping shift, which needs no
    // length and a single pass.
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const std::uint8_t digit = DIGITS[static_cast<unsigned char>(*p)];
        if (digit != SKIP) {
            value = (value << 4U) | digit;
        }
    }
    return value;
}
