// Key names that are several UTF-8 bytes long, on a German keyboard layout.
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

}  // namespace
