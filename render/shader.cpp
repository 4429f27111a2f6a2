// Shader compilation and linking against the current GL context.
#include "shader.h"

#include <iostream>
#include <optional>
#include <string>

#include "shader_source.h"

namespace {

GLenum glStage(ShaderStage stage)
{
    return stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
}

// Logs are fetched whole: the length is asked for first, so nothing is cut.
// Shaders and programs share the query shapes, so one helper serves both.
std::string infoLog(GLuint object, PFNGLGETSHADERIVPROC getParameter,
                    PFNGLGETSHADERINFOLOGPROC getLog)
{
    GLint length = 0;
    // GL counts the terminating NUL in this length: a log of 12 characters gives 13, the buffer
    // takes 13, and getLog sets written to 12, so the resize drops the NUL. If the query fails,
    // length stays 0 and the result is empty.
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) {
        return {};
    }
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    getLog(object, length, &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    return log;
}

}  // namespace

GLuint loadShader(const std::string& path, ShaderStage stage)
{
    const std::optional<std::string> source = readShaderSource(path);
    if (!source) {
        reportUnreadableFile(std::cout, stage);
        return 0;
    }
    const GLuint shader = glCreateShader(glStage(stage));
    const GLchar* text = source->c_str();
    // With no length array GL reads up to the first NUL, which c_str() guarantees. It copies the
    // text, so source need not outlive this call.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);

    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == 0) {
        reportCompileFailure(std::cout, stage, infoLog(shader, glGetShaderiv, glGetShaderInfoLog));
    }
    return shader;
}

GLuint assembleShaderProgram(const std::string& vertexPath, const std::string& fragmentPath)
{
    const GLuint program = glCreateProgram();
    const GLuint vertexShader = loadShader(vertexPath, ShaderStage::Vertex);
    const GLuint fragmentShader = loadShader(fragmentPath, ShaderStage::Fragment);
    // A file that could not be read gives 0 here: GL records an error, attaches nothing for it,
    // and the link still runs with what is left.
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);

    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        reportLinkFailure(std::cout, infoLog(program, glGetProgramiv, glGetProgramInfoLog));
    }
    glUseProgram(program);
    // While attached, a shader is only marked, and freed once the program lets go of it; a 0 is
    // silently ignored.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    return program;
}
