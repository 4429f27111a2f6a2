// Console messages of shader loading and program assembly. Each text is
// written here and nowhere else.
#pragma once

#include <ostream>
#include <string_view>

enum class ShaderStage { Vertex, Fragment };

// "VERTEX" or "FRAGMENT", the stage word of the messages.
const char* stageWord(ShaderStage stage);

// "ERROR::SHADER::<STAGE>::FILE_NOT_SUCCESFULLY_READ"
void reportUnreadableFile(std::ostream& out, ShaderStage stage);

// "ERROR::SHADER::<STAGE>::COMPILATION_FAILED", a newline, the whole log.
void reportCompileFailure(std::ostream& out, ShaderStage stage, std::string_view log);

// "ERROR::SHADER::PROGRAM::LINKING_FAILED", a newline, the whole log.
void reportLinkFailure(std::ostream& out, std::string_view log);
