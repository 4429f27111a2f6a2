// Frame renderer.
#include "renderer.h"

#include <GL/glew.h>

void RENDERER::render(GLFWwindow* /*window*/)
{
    glClear(GL_COLOR_BUFFER_BIT);
}
