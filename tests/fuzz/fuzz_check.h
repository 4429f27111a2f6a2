// How the fuzz targets report a difference from the plain algorithm: the
// input bytes in hex and both results on stderr, then abort so libFuzzer
// keeps the input as a crash artifact.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../reference/literal_algorithms.h"

namespace fuzz {

// `got` and `want` are already written out (a number, or hexBytes of a string).
[[noreturn]] inline void reportDifference(const char* function, std::string_view input,
                                          const std::string& got, const std::string& want)
{
    std::fprintf(stderr,
                 "%s differs from the plain algorithm\n  input: %s\n  got:   %s\n  want:  %s\n",
                 function, reference::hexBytes(input).c_str(), got.c_str(), want.c_str());
    std::abort();
}

[[noreturn]] inline void fail(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}  // namespace fuzz
