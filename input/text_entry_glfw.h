// The text-entry step wired to GLFW, called once a frame after polling.
#pragma once

#include <string>

struct GLFWwindow;

// The step on the real slot, GLFW's key names and standard output. On
// Escape it sets the window's close flag and ends the process straight
// away, without tearing anything down, with the status standard output
// calls for (0, or 1 when a write to it failed).
void processTextEntry(GLFWwindow* window, std::string& typedText);

// Lets the key callback run the step on a press that a newer press of the
// same poll would otherwise displace, on this window's typed line. Call once
// at startup, with the line processTextEntry is given each frame.
void stepEveryPress(GLFWwindow* window, std::string& typedText);
