// The window callbacks that touch GL state or print, on a real context.
#include "callbacks.h"
#include "gl_context.h"

namespace {

// The stored size as the program starts, taken before any test here runs;
// each test leaves the size and viewport as it found them, so that the
// tests pass in any order and on every repeat.
class Callbacks : public GlContext {
protected:
    static void SetUpTestSuite()
    {
        GlContext::SetUpTestSuite();
        if (!sizeTaken) {
            sizeAtStart = {windowWidth, windowHeight};
            sizeTaken = true;
        }
    }
    void SetUp() override
    {
        GlContext::SetUp();
        saved = {windowWidth, windowHeight};
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    void TearDown() override
    {
        windowWidth = saved.first;
        windowHeight = saved.second;
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        GlContext::TearDown();
    }

    static inline std::pair<double, double> sizeAtStart;
    static inline bool sizeTaken = false;
    std::pair<double, double> saved;
    GLint viewport[4] = {};
};

TEST_F(Callbacks, TheStoredSizeStartsAtTheWindowsCreationSize)
{
    // Nothing has resized yet: the creation size is not passed through.
    ASSERT_TRUE(sizeTaken);
    EXPECT_EQ(sizeAtStart.first, 980.0);
    EXPECT_EQ(sizeAtStart.second, 540.0);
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

}  // namespace
