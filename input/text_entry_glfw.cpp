// The text-entry step wired to GLFW: real key names and the Escape exit.
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <iostream>

#include "standard_streams.h"
#include "text_entry_glfw.h"
#include "text_entry_rules.h"

static_assert(GLFW_CODES::KEY_SPACE == GLFW_KEY_SPACE);
static_assert(GLFW_CODES::KEY_ESCAPE == GLFW_KEY_ESCAPE);
static_assert(GLFW_CODES::KEY_ENTER == GLFW_KEY_ENTER);
static_assert(GLFW_CODES::KEY_BACKSPACE == GLFW_KEY_BACKSPACE);
static_assert(GLFW_CODES::ACTION_PRESS == GLFW_PRESS);

namespace {

// The name of the physical key pressed. Asking by key code instead names
// whichever key GLFW last mapped to that code, and on layouts where two keys
// share one (Brazilian ABNT2, Japanese) that is the wrong one.
const char* nameOfKeyPressed(int scancode)
{
    return glfwGetKeyName(GLFW_KEY_UNKNOWN, scancode);
}

}  // namespace

void processTextEntry(GLFWwindow* window, std::string& typedText)
{
    if (stepTextEntry(lastPressedKey, textTestEnabled, typedText, nameOfKeyPressed, std::cout) ==
        TextEntryOutcome::Quit) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        // Deliberately no teardown: the process simply ends here.
        std::exit(finishStandardOutput());
    }
}

void stepEveryPress(GLFWwindow* window, std::string& typedText)
{
    glfwSetWindowUserPointer(window, &typedText);
    stepBeforeNewPress = [](GLFWwindow* pressedIn) {
        processTextEntry(pressedIn,
                         *static_cast<std::string*>(glfwGetWindowUserPointer(pressedIn)));
    };
}
