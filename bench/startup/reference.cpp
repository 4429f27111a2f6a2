// The yardstick for start-up, frame time and memory: the least program that
// does tollivane's job (the window, GLEW, the two shaders, the loop), with
// none of its input handling or reporting.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

GLuint compile(GLenum stage, const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const char* pointer = source.c_str();
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &pointer, nullptr);
    glCompileShader(shader);
    return shader;
}

}  // namespace

int main()
{
    glfwInit();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(980, 540, "Reference", nullptr, nullptr);
    if (window == nullptr) {
        return 1;
    }
    glfwMakeContextCurrent(window);
    // A GLX-built GLEW on an EGL context (Wayland) has loaded everything
    // when it finds no GLX display, as the program knows too.
    const GLenum glew = glewInit();
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        return 1;
    }
    std::printf("Status: Using GLEW %s\n",
                reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
    std::fflush(stdout);

    const GLuint program = glCreateProgram();
    const GLuint vertex = compile(GL_VERTEX_SHADER, "./shaders/vertex.glsl");
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, "./shaders/fragment.glsl");
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glUseProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
        glfwPollEvents();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
