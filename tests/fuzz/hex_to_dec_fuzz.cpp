// libFuzzer target: COLORS::hexToDec (Horner's rule from the left) against
// the place-value sum from the right.
#include <cstddef>
#include <cstdint>
#include <string>

#include "colors.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The function reads a C string: the copy adds the terminator, and an
    // embedded NUL ends the text for both sides alike.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::uint32_t got = COLORS().hexToDec(text.c_str());
    const std::uint32_t want = reference::hexToDec(text.c_str());
    if (got != want) {
        fuzz::reportDifference("COLORS::hexToDec", text, std::to_string(got), std::to_string(want));
    }
    return 0;
}
