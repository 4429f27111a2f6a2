// Key names on other keyboard layouts: several UTF-8 bytes long on a German
// one, and keys that share a key code with another key on Brazilian and
// Japanese ones.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tollivane_run.h"

namespace {

using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;
using testing_support::XServer;

const std::string OE = "\xC3\xB6";  // the UTF-8 bytes of the key name

TEST(GermanLayout, MultiByteKeyNamesAreTypedAndErasedWhole)
{
    XServer server(XServer::WindowManager::Openbox);
    // Set before the program starts, so GLFW reads the layout at startup.
    server.setKeyboardLayout("de");
    ScratchDir dir;
    dir.addShippedShaders();
    TollivaneRun run(server, dir);
    run.waitUntilRunning();

    const std::vector<e2e::TypedLine> cases = {
        {"the key name is the layout's text", {XK_odiaeresis, XK_a}, OE + "a"},
        {"backspace removes both bytes", {XK_a, XK_odiaeresis, XK_BackSpace}, "a"},
        {"and then the character before",
         {XK_odiaeresis, XK_odiaeresis, XK_BackSpace, XK_BackSpace},
         ""},
        {"ascii keys after a multi-byte one", {XK_odiaeresis, XK_b, XK_BackSpace}, OE},
    };
    e2e::expectTypedLines(run, cases);
    EXPECT_EQ(run.quitWithEscape(), 0);
}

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
