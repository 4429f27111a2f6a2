// libFuzzer target: eraseLastUtf8Character (steps back from the end) against
// a forward walk over the characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string got = text;
    std::string want = text;
    eraseLastUtf8Character(got);
    reference::eraseLastUtf8Character(want);
    if (got != want) {
        fuzz::reportDifference("eraseLastUtf8Character", text, reference::hexBytes(got),
                               reference::hexBytes(want));
    }
    return 0;
}
