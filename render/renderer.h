// Per-frame drawing.
#pragma once

struct GLFWwindow;

class RENDERER {
public:
    // Clears the colour buffer to the clear colour, which is never changed
    // from GL's initial black. Expects the window's context to be current.
    void render(GLFWwindow* window);
};
