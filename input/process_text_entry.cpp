// The text-entry step wired to GLFW: real key names and the Escape exit.
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <iostream>

#include "text_entry.h"

void processTextEntry(GLFWwindow* window, std::string& typedText)
{
    if (stepTextEntry(lastPressedKey, textTestEnabled, typedText, glfwGetKeyName, std::cout) ==
        TextEntryOutcome::Quit) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        // Deliberately no teardown: the process simply ends here.
        std::exit(0);
    }
}
