// Reading GLSL source text from disk, without any GL involvement.
#pragma once

#include <cstddef>
#include <functional>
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

// One read(2) of an open file: fills at most `room` bytes at `into` and gives
// how many, 0 at the end, or -1 with errno set.
using ReadSome = std::function<long(char* into, std::size_t room)>;

// What readShaderSource does once the file is open: reads through `readSome`
// until it gives 0, however few bytes each read brings, and gives the same
// text or nothing (a failed read, more than `maxBytes`, no memory).
// `expectedBytes` is the size the file claims: that much is allocated up
// front, once; a file that turns out longer (or claims 0, as procfs does)
// is still read to its end.
std::optional<std::string> readShaderSourceFrom(const ReadSome& readSome, std::size_t expectedBytes,
                                                std::size_t maxBytes);
