// Hex colour code conversion.
#include "colors.h"

#include <cstring>

namespace {

// Value of an upper-case hex digit, or -1 for any byte that is skipped.
int digitValue(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::uint32_t COLORS::hexToDec(const char* text) const
{
    std::uint32_t sum = 0;
    std::uint32_t place = 1;
    for (std::size_t i = std::strlen(text); i > 0; --i) {
        const int digit = digitValue(static_cast<unsigned char>(text[i - 1]));
        if (digit < 0) {
            continue;
        }
        sum += static_cast<std::uint32_t>(digit) * place;
        place *= 16U;
        if (place == 0) {
            break;  // every further digit would be multiplied by zero
        }
    }
    return sum;
}
