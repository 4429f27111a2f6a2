// Formatting one "Cursor at: " line.
#include <benchmark/benchmark.h>

#include "cursor_line.h"
#include "null_stream.h"

namespace {

// Times writeCursorLine into a NullStream, with whole-number x in one benchmark and quarter steps
// in the other.
void BM_CursorLine(benchmark::State& state)
{
    NullStream out;
    double x = 0.0;
    for (auto _ : state) {
        x += 1.0;
        writeCursorLine(out, x, 300.5);
    }
}

void BM_CursorLineFractional(benchmark::State& state)
{
    NullStream out;
    double x = -3.5;
    for (auto _ : state) {
        x += 0.25;
        // At the default precision of 6, 1.5e6 takes the exponent form, 1.5e+06.
        writeCursorLine(out, x, 1.5e6);
    }
}

}  // namespace

BENCHMARK(BM_CursorLine);
BENCHMARK(BM_CursorLineFractional);
