// hexToDec against std::from_chars on the codes people write.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "colors.h"

namespace {

// Times COLORS::hexToDec and std::from_chars over the same codes, once as six digits behind a '#'
// and once as eight bare digits. Each loop cycles through its table and passes both the pointer
// and the result through DoNotOptimize, so that the compiler can neither work out the conversion
// beforehand nor drop it.
const char* const CODES[] = {"#FF8800", "#1A2B3C", "#00FF7F", "#C0FFEE"};
const char* const WIDE_CODES[] = {"FF8800CC", "1A2B3C4D", "00FF7F80", "DEADBEEF"};

void hexToDecOn(benchmark::State& state, const char* const (&codes)[4])
{
    const COLORS colors;
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the four entries (5 & 3 is 1), which works only for a
        // power-of-two length.
        const char* code = codes[i++ & 3U];
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(colors.hexToDec(code));
    }
}

void fromCharsOn(benchmark::State& state, const char* const (&codes)[4], std::size_t skip)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const char* code = codes[i++ & 3U];
        benchmark::DoNotOptimize(code);
        std::uint32_t value = 0;
        // from_chars stops at the first character that is no hex digit, so a leading '#' has to be
        // skipped or value stays 0.
        std::from_chars(code + skip, code + std::strlen(code), value, 16);
        benchmark::DoNotOptimize(value);
    }
}

void BM_HexToDec_RRGGBB(benchmark::State& state)
{
    hexToDecOn(state, CODES);
}
void BM_FromChars_RRGGBB(benchmark::State& state)
{
    fromCharsOn(state, CODES, 1);
}
void BM_HexToDec_8Digits(benchmark::State& state)
{
    hexToDecOn(state, WIDE_CODES);
}
void BM_FromChars_8Digits(benchmark::State& state)
{
    fromCharsOn(state, WIDE_CODES, 0);
}

}  // namespace

BENCHMARK(BM_HexToDec_RRGGBB);
BENCHMARK(BM_FromChars_RRGGBB);
BENCHMARK(BM_HexToDec_8Digits);
BENCHMARK(BM_FromChars_8Digits);
