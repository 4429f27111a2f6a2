// Colour utilities: hexadecimal colour codes to integers.
#pragma once

#include <cstdint>

class COLORS {
public:
    // Reads upper-case hex digits from the right; every other byte is skipped
    // without advancing the place value. Arithmetic wraps modulo 2^32, so only
    // the eight rightmost recognised digits count.
    std::uint32_t hexToDec(const char* text) const;
};
