// Cost of one text-entry step, for lines of growing length: it must not
// depend on how much has been typed.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>

#include "null_stream.h"
#include "text_entry_rules.h"

namespace {

const char* keyName(int /*scancode*/)
{
    return "\xC3\xB6";  // a two-byte name, so Backspace has to step back
}

// A press of a letter, then Backspace: the line keeps its length.
void BM_TextEntryStep(benchmark::State& state)
{
    std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    text.reserve(text.size() + 16);
    NullStream out;
    pressedKey slot;
    int i = 0;
    for (auto _ : state) {
        const bool letter = (i++ & 1) == 0;
        slot = pressedKey{GLFW_PRESS, letter ? GLFW_KEY_SEMICOLON : GLFW_KEY_BACKSPACE, 47, 0};
        slot.pending = true;
        benchmark::DoNotOptimize(stepTextEntry(slot, true, text, keyName, out));
    }
    state.SetItemsProcessed(state.iterations());
}

// A frame with nothing pending, the common case.
void BM_TextEntryIdle(benchmark::State& state)
{
    std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    NullStream out;
    pressedKey slot;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stepTextEntry(slot, true, text, keyName, out));
    }
}

}  // namespace

BENCHMARK(BM_TextEntryStep)->Arg(0)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_TextEntryIdle)->Arg(0)->Arg(1 << 20);
