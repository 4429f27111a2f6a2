// The frame renderer on a real context: whatever the colour buffer held
// before, the frame it leaves is black.
#include <vector>

#include "gl_context.h"
#include "renderer.h"

namespace {

class Renderer : public GlContext {
protected:
    // Every pixel of the 64x64 colour buffer, as RGBA bytes.
    static std::vector<unsigned char> pixels()
    {
        std::vector<unsigned char> rgba(64 * 64 * 4, 0x55);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
};

TEST_F(Renderer, AFrameIsBlackWhateverTheBufferHeld)
{
    // A buffer full of colour, as a driver may hand back after a swap.
    glClearColor(1.0F, 0.5F, 0.25F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);  // back to GL's initial value
    ASSERT_EQ(pixels()[0], 255U) << "the colour did not reach the buffer";

    RENDERER().render(window);

    const std::vector<unsigned char> rgba = pixels();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i] | rgba[i + 1] | rgba[i + 2], 0) << "pixel " << i / 4 << " is not black";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
