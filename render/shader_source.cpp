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
    std::string source;
    std::string line;
    while (std::getline(file, line)) {
        source += line;
        source += '\n';
    }
    return source;
}
