// Window callbacks: viewport upkeep and the cursor log.
#include "callbacks.h"

#include <GL/glew.h>

#include <iostream>

#include "cursor_line.h"
#include "vars.h"

double windowWidth = VARS::WINDOW_WIDTH;
double windowHeight = VARS::WINDOW_HEIGHT;

void handleResize(GLFWwindow* /*window*/, int width, int height)
{
    glViewport(0, 0, width, height);
    windowWidth = width;
    windowHeight = height;
}

void cursorTrack(GLFWwindow* /*window*/, double x, double y)
{
    writeCursorLine(std::cout, x, y);
}

void charTrack(GLFWwindow* /*window*/, unsigned int /*codepoint*/) {}
