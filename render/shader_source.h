// Reading GLSL source text from disk, without any GL involvement.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Far above any real shader; a bigger file is refused rather than read.
constexpr std::size_t MAX_SHADER_SOURCE_BYTES = std::size_t{256} << 20U;

// The file's text with every line, the last one included, ending in exactly
// one "\n": the bytes as they are (a CR before the LF stays, NUL bytes stay),
// plus a "\n" when the last line has none. Only a regular file is read
// (symlinks followed), never blocking on open, up to `maxBytes`; anything
// else (missing, a directory, a device, a FIFO, too big, a read error, no
// memory for it) gives nothing.
std::optional<std::string> readShaderSource(const std::string& path,
                                            std::size_t maxBytes = MAX_SHADER_SOURCE_BYTES);
