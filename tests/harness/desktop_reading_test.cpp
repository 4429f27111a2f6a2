// The harness's reading of what KDE's and GNOME's compositors, and a native
// client's own trace, tell of a window, on text as they print it; and the
// key codes a layout gives mutter's input.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>

#include "kwin.h"
#include "mutter.h"

namespace {

using testing_support::evdevKeyFor;
using testing_support::isWaylandTraceLine;
using testing_support::parseKwinListing;
using testing_support::parseWaylandTrace;

TEST(KwinListing, ReadsEachWindowOfItsOwnMarkerAndNoOther)
{
    // As kwin 5.27 writes print() of a script to its standard error; a
    // listing of an earlier script, and kwin's own lines, in between.
    const std::string log =
        "kwin_core: Parse error in tiles configuration\n"
        "js: tollivane-listing-1 {\"pid\":7,\"caption\":\"old\",\"desktopFileName\":\"\","
        "\"x\":0,\"y\":0,\"width\":1,\"height\":1}\n"
        "js: tollivane-listing-1 end\n"
        "js: tollivane-listing-2 {\"pid\":4021,\"caption\":\"Tollivane\","
        "\"desktopFileName\":\"org.example.tollivane\",\"x\":110,\"y\":198,\"width\":980,"
        "\"height\":540}\n"
        "js: tollivane-listing-2 {\"pid\":88,\"caption\":\"xterm\",\"desktopFileName\":\"\","
        "\"x\":-3,\"y\":5,\"width\":484,\"height\":316}\n"
        "js: tollivane-listing-2 end\n";
    const auto windows = parseKwinListing(log, "tollivane-listing-2");
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_EQ(windows[0].pid, 4021);
    EXPECT_EQ(windows[0].caption, "Tollivane");
    EXPECT_EQ(windows[0].desktopFileName, "org.example.tollivane");
    EXPECT_EQ(windows[0].x, 110);
    EXPECT_EQ(windows[0].y, 198);
    EXPECT_EQ(windows[0].width, 980);
    EXPECT_EQ(windows[0].height, 540);
    EXPECT_EQ(windows[1].x, -3);
    EXPECT_EQ(windows[1].desktopFileName, "");
    EXPECT_TRUE(parseKwinListing(log, "tollivane-listing-3").empty());
    const auto earlier = parseKwinListing(log, "tollivane-listing-1");
    ASSERT_EQ(earlier.size(), 1U);
    EXPECT_EQ(earlier[0].caption, "old");
}

// A native client's trace on mutter 48 with libdecor's gtk plugin, cut to
// the lines that matter and a few that must not count.
const char* const TRACE =
    "[4213715.702] {mesa egl surface queue}  -> wl_shm_pool#35.create_buffer(new id "
    "wl_buffer#36, 0, 980, 540, 3920, 0)\n"
    "[4213724.149] {Default Queue}  -> xdg_surface#24.get_toplevel(new id xdg_toplevel#37)\n"
    "[4213725.527] {Default Queue}  -> wl_shm_pool#40.create_buffer(new id wl_buffer#41, 0, "
    "1028, 588, 4112, 0)\n"
    "[4213749.071] {Default Queue}  -> xdg_surface#24.set_window_geometry(0, -37, 980, 577)\n"
    "[4213749.079] {Default Queue}  -> xdg_toplevel#37.set_app_id(\"org.example.tollivane\")\n"
    "[4213749.083] {Default Queue}  -> xdg_toplevel#37.set_title(\"Tollivane\")\n"
    "[4213767.472] {Default Queue} xdg_toplevel#37.configure(0, 0, array[0])\n"
    "[4213767.500] {Default Queue}  -> xdg_surface#24.ack_configure(1)\n";
const char* const FIRST_FRAME =
    "[4213783.288] {mesa egl surface queue}  -> wl_surface#30.attach(wl_buffer#36, 0, 0)\n";

TEST(WaylandTrace, ReadsTitleAppIdContentSizeAndTitleBarGeometry)
{
    const auto window = parseWaylandTrace(std::string(TRACE) + FIRST_FRAME);
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.title, "Tollivane");
    EXPECT_EQ(window.appId, "org.example.tollivane");
    // The EGL buffer's size, not the decoration's 1028x588.
    EXPECT_EQ(window.width, 980);
    EXPECT_EQ(window.height, 540);
    ASSERT_TRUE(window.geometry.has_value());
    EXPECT_EQ((*window.geometry)[1], -37);
    EXPECT_EQ((*window.geometry)[3], 577);
}

TEST(WaylandTrace, ShownOnlyOnceAFrameFollowsTheFirstAckedConfigure)
{
    EXPECT_FALSE(parseWaylandTrace(TRACE).shown);
    // A frame drawn before any configure was acked does not show a window.
    EXPECT_FALSE(parseWaylandTrace(std::string(FIRST_FRAME) + TRACE).shown);
    EXPECT_FALSE(parseWaylandTrace("").geometry.has_value());
}

TEST(WaylandTrace, TellsTraceLinesFromTheProgramsOwn)
{
    EXPECT_TRUE(isWaylandTraceLine("[4213749.083] {Default Queue}  -> wl_display#1.sync()\n"));
    EXPECT_TRUE(isWaylandTraceLine("[   12.500]  -> wl_display#1.sync()\n"));
    EXPECT_TRUE(isWaylandTraceLine("[15:44:58.965815] {Default Queue}  -> wl_display#1.sync()\n"));
    EXPECT_FALSE(isWaylandTraceLine("Error: lost the connection to the Wayland display\n"));
    EXPECT_FALSE(isWaylandTraceLine("No plugins found, falling back on no decorations\n"));
    EXPECT_FALSE(isWaylandTraceLine("[x] not a time\n"));
}

TEST(EvdevKeys, FollowTheLayoutAndReachTheKeypadsSecondLevel)
{
    // evdev's KEY_Y is 21 and KEY_Z 44; German swaps the two letters.
    EXPECT_EQ(evdevKeyFor("us", XK_z), 44U);
    EXPECT_EQ(evdevKeyFor("de", XK_z), 21U);
    EXPECT_EQ(evdevKeyFor("de", XK_odiaeresis), 39U);  // KEY_SEMICOLON's place
    EXPECT_EQ(evdevKeyFor("us", XK_Escape), 1U);
    EXPECT_EQ(evdevKeyFor("us", XK_KP_1), 79U);  // KEY_KP1, under Num Lock
    EXPECT_FALSE(evdevKeyFor("us", XK_odiaeresis).has_value());
}

}  // namespace
