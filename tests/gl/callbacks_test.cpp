// The window callbacks that touch GL state or print, on a real context.
#include "callbacks.h"
#include "gl_context.h"

namespace {

class Callbacks : public GlContext {};

TEST_F(Callbacks, TheStoredSizeStartsAtTheWindowsCreationSize)
{
    // Nothing has resized yet: the creation size is not passed through.
    EXPECT_EQ(windowWidth, 980.0);
    EXPECT_EQ(windowHeight, 540.0);
}

TEST_F(Callbacks, AResizeSetsTheViewportAndTheStoredSize)
{
    struct Case {
        int width;
        int height;
    };
    for (const Case c : {Case{640, 360}, Case{0, 0}, Case{1920, 1080}}) {
        handleResize(window, c.width, c.height);
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        EXPECT_EQ(windowWidth, static_cast<double>(c.width));
        EXPECT_EQ(windowHeight, static_cast<double>(c.height));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no fixed-function calls";
}

TEST_F(Callbacks, EachCursorEventPrintsOneLineOnStandardOutput)
{
    cursorTrack(window, 512.0, 300.5);
    cursorTrack(window, -3.5, 12.0);
    EXPECT_EQ(output(), "Cursor at: 512 300.5\nCursor at: -3.5 12\n");
}

TEST_F(Callbacks, CharacterEventsAreIgnored)
{
    charTrack(window, 0x41);
    EXPECT_EQ(output(), "");
}

}  // namespace
