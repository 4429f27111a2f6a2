// Reading a 10 MB shader source line by line, against one whole-file read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shader_source.h"

namespace {

// A 10 MB file of GLSL-like lines, written once per run.
const std::string& largeSource()
{
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "tollivane-bench-10mb.glsl";
        std::ofstream out(file, std::ios::binary);
        const std::string line = "    colour = mix(colour, vec4(0.25, 0.5, 0.75, 1.0), 0.5);\n";
        for (std::size_t written = 0; written < 10U * 1000U * 1000U; written += line.size()) {
            out << line;
        }
        return file.string();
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
