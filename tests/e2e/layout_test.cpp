// Key names on layouts where two physical keys share one key code: the
// Brazilian and Japanese ones. (A German one, with names several bytes
// long, is typed on every desktop in desktops_test.cpp.)
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tollivane_run.h"

namespace {

using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;
using testing_support::XServer;

struct SharedKeyCode {
    const char* layout;
    unsigned long keysym;  // the key's own text, sent by keysym through XTest
    std::string line;
};

// On these layouts two physical keys map to one GLFW key code (ABNT2's ';'
// key and '/' key; the Japanese ']' key and the Yen/backslash key). The
// name must be that of the key pressed, not of the other one.
TEST(SharedKeyCodes, TheKeyPressedIsTheOneNamed)
{
    const SharedKeyCode cases[] = {
        {"br", XK_semicolon, ";"},
        {"br", XK_slash, "/"},
        {"jp", XK_bracketright, "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.line);
        XServer server(XServer::WindowManager::Openbox);
        server.setKeyboardLayout(c.layout);
        ScratchDir dir;
        dir.addShippedShaders();
        TollivaneRun run(server, dir);
        run.waitUntilRunning();
        e2e::expectTypedLines(run,
                              {{"the key alone", {c.keysym}, c.line},
                               {"between letters", {XK_a, c.keysym, XK_b}, "a" + c.line + "b"}});
        EXPECT_EQ(run.quitWithEscape(), 0);
    }
}

}  // namespace
