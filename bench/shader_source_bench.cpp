// readShaderSource on a 10 MB shader file, which it reads whole (the same text
// as its lines each followed by "\n"), against a bare whole-file read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "shader_source.h"

namespace {

// A 10 MB file of GLSL-like lines in a scratch folder of its own (several
// runs may share the temporary folder), written on first use and removed
// when the benchmark program ends.
const std::string& largeSource()
{
    static const testing_support::ScratchDir dir;
    static const std::string path = [] {
        const std::string line = "    colour = mix(colour, vec4(0.25, 0.5, 0.75, 1.0), 0.5);\n";
        std::string text;
        while (text.size() < std::size_t{10} * 1000U * 1000U) {
            text += line;
        }
        dir.write("large.glsl", text);
        return dir.file("large.glsl");
    }();
    return path;
}

void BM_ReadShaderSource10MB(benchmark::State& state)
{
    const std::string& path = largeSource();
    for (auto _ : state) {
        auto source = readShaderSource(path);
        benchmark::DoNotOptimize(source);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}

// The floor: the whole file in one read into a string of the right size.
void BM_WholeFileRead10MB(benchmark::State& state)
{
    const std::string& path = largeSource();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string text(std::filesystem::file_size(path), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}

}  // namespace

BENCHMARK(BM_ReadShaderSource10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFileRead10MB)->Unit(benchmark::kMillisecond);
