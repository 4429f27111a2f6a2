// Colour utilities: hexadecimal colour codes to integers.
#pragma once

#include <cstdint>

class COLORS {
public:
    // The value of the upper-case hex digits in `text`, the last digit the
    // lowest; every other byte is skipped without taking a place. Arithmetic
    // wraps modulo 2^32, so only the eight rightmost recognised digits count.
    std::uint32_t hexToDec(const char* text) const;
};
