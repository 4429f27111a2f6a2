// The text-entry step wired to GLFW, called once a frame after polling.
#pragma once

#include <string>

struct GLFWwindow;

// The step on the real slot, GLFW's key names and standard output. On
// Escape it sets the window's close flag and ends the process straight
// away, without tearing anything down, with the status standard output
// calls for (0, or 1 when a write to it failed).
void processTextEntry(GLFWwindow* window, std::string& typedText);
