// Tollivane: opens one 980x540 window with an OpenGL 3.3 core context,
// compiles ./shaders/vertex.glsl and ./shaders/fragment.glsl, presents black
// frames, prints every cursor movement and runs a keyboard text-entry test.
//
// Standard output: the GLEW status line, cursor lines, shader messages and
// typed lines. Standard error: one "Error: " line when no window or GL
// context can be had, when the display connection is lost, or at the end
// when writing standard output failed.
// Exit status 0 after a close or Escape, 1 on any of those failures.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

#include "callbacks.h"
#include "display_connection.h"
#include "display_loss.h"
#include "renderer.h"
#include "shader.h"
#include "standard_streams.h"
#include "text_entry_glfw.h"
#include "vars.h"

namespace {

const char* const VERTEX_SHADER_PATH = "./shaders/vertex.glsl";
const char* const FRAGMENT_SHADER_PATH = "./shaders/fragment.glsl";

// GLFW keeps the reason for its last failure; report that rather than letting
// GLEW fail later with no context and a misleading message. `fallback` says
// which step failed, should GLFW give no reason. The one Error line of the
// run: where the display's loss was reported first, that report stands.
int failWithGlfwReason(const char* fallback)
{
    const char* description = nullptr;
    glfwGetError(&description);
    reportFailure(description != nullptr ? description : fallback);
    // Over a connection that has gone, GLFW's teardown can loop for good.
    if (!displayConnectionGone()) {
        stopWatchingDisplay();
        glfwTerminate();
    }
    return 1;
}

}  // namespace

int main()
{
    openClosedStandardStreams();
    watchStandardOutput();
    watchDisplayFromStart();
    if (glfwInit() != GLFW_TRUE) {
        return failWithGlfwReason("GLFW could not be initialised");
    }
    watchDisplayOnceConnected();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // The window carries the menu entry's name, so that a desktop shows it
    // with the entry's icon and name (dock, task switcher).
    glfwWindowHintString(GLFW_X11_CLASS_NAME, VARS::APP_ID);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, VARS::APP_ID);
#ifdef GLFW_WAYLAND_APP_ID
    glfwWindowHintString(GLFW_WAYLAND_APP_ID, VARS::APP_ID);
#endif

    GLFWwindow* window = glfwCreateWindow(VARS::WINDOW_WIDTH, VARS::WINDOW_HEIGHT,
                                          VARS::WINDOW_NAME, nullptr, nullptr);
    if (window == nullptr) {
        return failWithGlfwReason("GLFW could not create the window");
    }
    glfwMakeContextCurrent(window);
    watchDisplayConnection();

    // A GLX-built GLEW on an EGL context (any Wayland session) has loaded
    // every entry point by the time it looks for a GLX display and reports
    // that none exists; the context is current and usable all the same.
    const GLenum glewStatus = glewInit();
    if (glewStatus != GLEW_OK && glewStatus != GLEW_ERROR_NO_GLX_DISPLAY) {
        std::fprintf(stderr, "Error: %s\n",
                     reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
        return 1;
    }
    std::printf("Status: Using GLEW %s\n",
                reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
    flushStandardOutput();

    glfwSetWindowSizeCallback(window, handleResize);
    glfwSetCursorPosCallback(window, cursorTrack);
    glfwSetKeyCallback(window, keyTrack);
    glfwSetCharCallback(window, charTrack);

    // Stays current for the whole run; the context takes it down at the end.
    const GLuint shaderProgram = assembleShaderProgram(VERTEX_SHADER_PATH, FRAGMENT_SHADER_PATH);
    static_cast<void>(shaderProgram);

    RENDERER renderer;
    std::string typedText;
    stepEveryPress(window, typedText);

    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        renderer.render(window);
        glfwSwapBuffers(window);
        glfwPollEvents();
        processTextEntry(window, typedText);
    }
    if (displayConnectionLost()) {
        return 1;  // nothing left to tear down on a connection that is gone
    }

    stopWatchingDisplay();
    glfwDestroyWindow(window);
    glfwTerminate();
    return finishStandardOutput();
}
