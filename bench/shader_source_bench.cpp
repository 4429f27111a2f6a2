// readShaderSource on a 10 MB shader file, which it reads whole (the same text
// as its lines each followed by "\n"), against a bare whole-file read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "shader_source.h"

namespace {

// A 10 MB file of GLSL-like lines under a name of its own (several runs may
// share the temporary folder), written on first use and removed when the
// benchmark program ends.
class LargeSourceFile {
public:
    LargeSourceFile()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tollivane-bench-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed for " + pattern);
        }
        close(fd);
        path_ = pattern;
        std::ofstream out(path_, std::ios::binary);
        const std::string line = "    colour = mix(colour, vec4(0.25, 0.5, 0.75, 1.0), 0.5);\n";
        for (std::size_t written = 0; written < std::size_t{10} * 1000U * 1000U;
             written += line.size()) {
            out << line;
        }
        if (!out.flush()) {
            std::remove(path_.c_str());  // no destructor runs for a throwing constructor
            throw std::runtime_error("could not write " + path_);
        }
    }
    ~LargeSourceFile() { std::remove(path_.c_str()); }
    LargeSourceFile(const LargeSourceFile&) = delete;
    LargeSourceFile& operator=(const LargeSourceFile&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& largeSource()
{
    static const LargeSourceFile file;
    return file.path();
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
