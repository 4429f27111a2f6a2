// Shader message texts.
#include "shader_messages.h"

namespace {

constexpr std::string_view PREFIX = "ERROR::SHADER::";

}  // namespace

const char* stageWord(ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return "VERTEX";
    case ShaderStage::Fragment:
        return "FRAGMENT";
    }
    // Reached only by a value cast from outside the two enumerators; callers still get a string
    // they can stream.
    return "UNKNOWN";
}

void reportUnreadableFile(std::ostream& out, ShaderStage stage)
{
    out << PREFIX << stageWord(stage) << "::FILE_NOT_SUCCESFULLY_READ" << std::endl;
}

void reportCompileFailure(std::ostream& out, ShaderStage stage, std::string_view log)
{
    // An empty log leaves a blank line under the heading. endl also flushes, so the message goes
    // out before loading continues.
    out << PREFIX << stageWord(stage) << "::COMPILATION_FAILED\n" << log << std::endl;
}

void reportLinkFailure(std::ostream& out, std::string_view log)
{
    out << PREFIX << "PROGRAM::LINKING_FAILED\n" << log << std::endl;
}
