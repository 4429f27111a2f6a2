// Shader loading and program assembly at startup. Problems are printed on
// standard output and never stop the program.
#pragma once

#include <GL/glew.h>

#include <string>

#include "shader_messages.h"

// Compiles the file at `path` as a shader of `stage`. Returns 0 when the file
// cannot be read; a shader that failed to compile is still returned.
GLuint loadShader(const std::string& path, ShaderStage stage);

// Creates a program, loads and attaches the vertex then the fragment shader,
// links, makes the program current and flags both shaders for deletion.
// The program is returned and used even when linking failed.
GLuint assembleShaderProgram(const std::string& vertexPath, const std::string& fragmentPath);
