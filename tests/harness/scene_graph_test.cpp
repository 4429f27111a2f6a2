// The harness's reading of weston's scene graph, on the forms weston 10, 14
// and 16 write: the tests find the program's window only through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "weston.h"

// Compared and printed whole; found by argument-dependent lookup.
namespace testing_support {

// GoogleTest compares the parsed and expected vectors through this, element by element and in
// order. A field added to Toplevel must be added here too, or a wrong value in it would go
// unnoticed.
bool operator==(const Toplevel& a, const Toplevel& b)
{
    return a.role == b.role && a.pid == b.pid && a.title == b.title && a.x == b.x && a.y == b.y &&
           a.width == b.width && a.height == b.height && a.appId == b.appId;
}

// The quotes around title and app id make an empty one show up as '' in a failure message.
std::ostream& operator<<(std::ostream& out, const Toplevel& t)
{
    return out << t.role << " pid " << t.pid << " '" << t.title << "' at " << t.x << "," << t.y
               << " " << t.width << "x" << t.height << " app id '" << t.appId << "'";
}

}  // namespace testing_support

namespace {

using testing_support::parseSceneGraph;
using testing_support::Toplevel;

// One weston dump and the windows it should yield; an empty expected list means that no top-level
// may be found.
struct SceneCase {
    const char* name;
    std::string text;
    std::vector<Toplevel> expected;
};

// GoogleTest calls this to show a test's parameter; without it the struct would be printed as raw
// bytes.
void PrintTo(const SceneCase& sceneCase, std::ostream* out)
{
    *out << sceneCase.name;
}

// A cursor view, then the window, then one of its sub-surfaces: only the
// window is a top-level, and the details after it are its own.
std::string scene(const std::string& cursorHeading, const std::string& windowHeading,
                  const std::string& subsurfaceHeading)
{
    // The window's position spans 980 by 608 (574 + 34), but its width and height line says 540,
    // so a height of 540 proves that the size comes from the buffer line. The sub-surface's 1028
    // by 612 must not overwrite it, nor the cursor's 10 by 16 be taken for it.
    return "Layer 1 (pos 0xfffffffe):\n"
           "\t" +
           cursorHeading +
           "\n"
           "\t\tposition: (639, 511) -> (649, 527)\n"
           "\t\t\twidth: 10, height: 16\n"
           "Layer 5 (pos 0x50000000):\n"
           "\t" +
           windowHeading +
           "\n"
           "\t\tposition: (39, -34) -> (1019, 574)\n"
           "\t\t\tformat: 0x34325241 ARGB8888\n"
           "\t\t\twidth: 980, height: 540\n"
           "\t" +
           subsurfaceHeading +
           "\n"
           "\t\tposition: (15, -14) -> (1043, 598)\n"
           "\t\t\twidth: 1028, height: 612\n";
}

// The list is a local static, built on the first call, so it is ready even when the suite's
// registration asks for it during static initialization.
const std::vector<SceneCase>& sceneCases()
{
    // Every window here comes from scene(), hence the same 39, -34, 980, 540; role, pid, title and
    // app id vary. In the title with quotes, the heading ends in three: the last closes the
    // description, the one before closes the title, and the first belongs to it, leaving it's
    // ''here'. A reader that stopped at the first quote would return "it". With the role "(null)"
    // only the words "top-level window" tell the window from the background, and the address after
    // the app id must be dropped.
    static const std::vector<SceneCase> cases = {
        {"Weston10And14",
         scene("View 1 (role wl_pointer-cursor, PID 42, surface ID 7, cursor):",
               "View 2 (role xdg_toplevel, PID 42, surface ID 3, top-level window 'Tollivane'):",
               "View 3 (role wl_subsurface, PID 42, surface ID 5, sub-surface):"),
         {{"xdg_toplevel", 42, "Tollivane", 39, -34, 980, 540, ""}}},
        {"Weston16",
         scene("View 3-1-1 (role wl_pointer-cursor, PID 9660, 'cursor'):",
               "View 3-2-1 (role xdg_toplevel, PID 9660, 'top-level window 'Tollivane''):",
               "View 3-4-1 (role wl_subsurface, PID 9660, 'sub-surface'):"),
         {{"xdg_toplevel", 9660, "Tollivane", 39, -34, 980, 540, ""}}},
        {"Weston16TitleWithQuotes",
         scene("View 3-1-1 (role wl_pointer-cursor, PID 7, 'cursor'):",
               "View 3-2-1 (role xdg_toplevel, PID 7, 'top-level window 'it's ''here'''):",
               "View 3-4-1 (role wl_subsurface, PID 7, 'sub-surface'):"),
         {{"xdg_toplevel", 7, "it's ''here'", 39, -34, 980, 540, ""}}},
        {"Weston10And14WithAnAppId",
         scene("View 1 (role wl_pointer-cursor, PID 42, surface ID 7, cursor):",
               "View 2 (role xdg_toplevel, PID 42, surface ID 3, top-level window 'Tollivane' of "
               "org.example.tollivane):",
               "View 3 (role wl_subsurface, PID 42, surface ID 5, sub-surface):"),
         {{"xdg_toplevel", 42, "Tollivane", 39, -34, 980, 540, "org.example.tollivane"}}},
        {"Weston16WithAnAppId",
         scene("View 3-1-1 (role wl_pointer-cursor, PID 9660, 'cursor'):",
               "View 3-2-1 (role xdg_toplevel, PID 9660, 'top-level window 'Tollivane' of "
               "org.example.tollivane'):",
               "View 3-4-1 (role wl_subsurface, PID 9660, 'sub-surface'):"),
         {{"xdg_toplevel", 9660, "Tollivane", 39, -34, 980, 540, "org.example.tollivane"}}},
        {"Weston10WithTheViewsAddress",
         scene("View 0 (role wl_pointer-cursor, PID 19, surface ID 22, cursor, 0x5620a0):",
               "View 0 (role (null), PID 19, surface ID 29, top-level window 'Tollivane' of "
               "org.example.tollivane, 0x5620b0):",
               "View 0 (role (null), PID 19, surface ID 18, background for output screen0, "
               "0x5620c0):"),
         {{"(null)", 19, "Tollivane", 39, -34, 980, 540, "org.example.tollivane"}}},
        {"NoWindow", "Layer 0 (pos 0xffffffff):\n\t[no views]\n", {}},
    };
    return cases;
}

class SceneGraph : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneGraph, FindsEachTopLevelWithItsPlaceAndBufferSize)
{
    EXPECT_EQ(parseSceneGraph(GetParam().text), GetParam().expected) << GetParam().text;
}

// The case name becomes the end of the test's name, as in
// Forms/SceneGraph.FindsEachTopLevelWithItsPlaceAndBufferSize/Weston16, so it must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, SceneGraph, ::testing::ValuesIn(sceneCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
