// Shader source reading.
#include "shader_source.h"

#include <filesystem>
#include <fstream>
#include <system_error>

std::optional<std::string> readShaderSource(const std::string& path)
{
    // A directory opens fine as a stream on Linux but has nothing to read;
    // calling that an empty shader would hide the real problem.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return std::nullopt;
    }
    std::ifstream file(path);
    if (!file.is_open()) {
        return std::nullopt;
    }

    // Joining the file's lines, each followed by "\n", gives back the file's
    // bytes with a "\n" added when the last line lacks one. Reading the
    // bytes whole gets there without a copy per line. The size comes from
    // the open stream, so the path is not looked up again.
    std::string source;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > 0) {
        source.resize(static_cast<std::size_t>(size));
        file.read(source.data(), size);
        source.resize(static_cast<std::size_t>(file.gcount()));
    }
    // Whatever the size did not cover: a file that grew, or a stream that
    // cannot seek (a pipe). Clearing first undoes a failed seek.
    file.clear();
    char chunk[4096];
    while (file.read(chunk, sizeof chunk), file.gcount() > 0) {
        source.append(chunk, static_cast<std::size_t>(file.gcount()));
    }
    if (!source.empty() && source.back() != '\n') {
        source += '\n';
    }
    return source;
}
