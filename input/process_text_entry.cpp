// The text-entry step wired to GLFW: real key names and the Escape exit.
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <iostream>

#include "text_entry.h"

static_assert(GLFW_CODES::KEY_SPACE == GLFW_KEY_SPACE);
static_assert(GLFW_CODES::KEY_ESCAPE == GLFW_KEY_ESCAPE);
static_assert(GLFW_CODES::KEY_ENTER == GLFW_KEY_ENTER);
static_assert(GLFW_CODES::KEY_BACKSPACE == GLFW_KEY_BACKSPACE);
static_assert(GLFW_CODES::ACTION_PRESS == GLFW_PRESS);

void processTextEntry(GLFWwindow* window, std::string& typedText)
{
    if (stepTextEntry(lastPressedKey, textTestEnabled, typedText, glfwGetKeyName, std::cout) ==
        TextEntryOutcome::Quit) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        // Deliberately no teardown: the process simply ends here.
        std::exit(0);
    }
}
