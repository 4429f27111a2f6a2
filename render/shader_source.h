// Reading GLSL source text from disk, without any GL involvement.
#pragma once

#include <optional>
#include <string>

// Reads the file line by line and joins the lines with "\n", so every line,
// the last one included, ends in exactly one "\n". Other bytes are kept as
// they are (a CR before the LF stays). Returns nothing when the path cannot
// be opened or is a directory.
std::optional<std::string> readShaderSource(const std::string& path);
