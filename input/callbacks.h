// Window callbacks registered at startup. GLFW calls them synchronously from
// glfwPollEvents on the main thread; none of them reads its window argument.
#pragma once

#include "key_event.h"

struct GLFWwindow;

// Last window size seen by handleResize, in screen coordinates.
extern double windowWidth;
extern double windowHeight;

// Window-size callback: resets the viewport and stores the new size.
void handleResize(GLFWwindow* window, int width, int height);

// Cursor-position callback: prints one "Cursor at: " line per event.
void cursorTrack(GLFWwindow* window, double x, double y);

// Character callback: character events are not used; the text-entry test
// works from key names instead.
void charTrack(GLFWwindow* window, unsigned int codepoint);
