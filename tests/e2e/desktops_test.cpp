// The real binary on each kind of desktop its users have, one table of
// rows: X11 with openbox, at the pace the X server allows (about 1000
// frames a second on software GL), held to a display's 60 Hz, and at 60 Hz
// with now and then a frame that takes two, as compositors pace; weston;
// sway; KDE Plasma's kwin_wayland; and GNOME's mutter. On a Wayland desktop the program is a native
// client where the GLFW it is built with speaks Wayland (3.4 and later), and an X client of the
// compositor's Xwayland where it does not (3.3). Each case is written once; where desktops differ,
// the row, or the desktop itself, says how.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "kwin.h"
#include "mutter.h"
#include "sway.h"
#include "tollivane_run.h"
#include "weston.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::Clock;
using testing_support::Desktop;
using testing_support::milliseconds;
using testing_support::Stream;

constexpr milliseconds EXIT_TIMEOUT(10000);
// Losing the display ends the program within this, idle or mid-input.
constexpr milliseconds LOSS_TIMEOUT(2000);

enum class Kind { X11, Weston, Sway, Kwin, Mutter };

using Pace = RunOptions::Pace;

struct DesktopRow {
    const char* name;
    Kind kind;
    // The X server's own pace, or each swap held to 1/60 s as a desktop's
    // display holds it. Wayland rows: the compositor's own pace.
    Pace pace;
};

const DesktopRow DESKTOPS[] = {
    {"x11_openbox", Kind::X11, Pace::XServers}, {"weston", Kind::Weston, Pace::XServers},
    {"sway", Kind::Sway, Pace::XServers},       {"kwin", Kind::Kwin, Pace::XServers},
    {"mutter", Kind::Mutter, Pace::XServers},
};

// Rows that differ from x11_openbox in pace alone: they run only the cases
// that pace can change, typing and the display lost mid-typing.
const DesktopRow PACED_ROWS[] = {
    {"x11_openbox_at_60hz", Kind::X11, Pace::At60Hz},
    {"x11_openbox_at_uneven_60hz", Kind::X11, Pace::At60HzUneven},
};

class OnEachDesktop : public ::testing::TestWithParam<DesktopRow> {
protected:
    void SetUp() override
    {
        if (GetParam().kind == Kind::Sway && !testing_support::Sway::xwaylandFindsADisplay(
                                                 testing_support::waylandClientsOfThisGlfw())) {
            GTEST_SKIP() << "sway's Xwayland tries only :0 to :32, all held by other servers "
                            "here, and without user namespaces sway cannot have its own";
        }
    }

    std::unique_ptr<Desktop> startDesktop(const std::string& layout = "us")
    {
        const auto clients = testing_support::waylandClientsOfThisGlfw();
        std::unique_ptr<Desktop> desktop;
        switch (GetParam().kind) {
        case Kind::X11: {
            auto server = std::make_unique<testing_support::XServer>(
                testing_support::XServer::WindowManager::Openbox);
            // Set before the program starts, so GLFW reads it at startup.
            server->setKeyboardLayout(layout);
            desktop = std::move(server);
            break;
        }
        case Kind::Weston:
            desktop = std::make_unique<testing_support::Weston>(
                testing_support::Weston::Options{clients, layout});
            break;
        case Kind::Sway:
            desktop = std::make_unique<testing_support::Sway>(
                testing_support::Sway::Options{clients, layout});
            break;
        case Kind::Kwin:
            desktop = std::make_unique<testing_support::Kwin>(
                testing_support::Kwin::Options{clients, layout});
            break;
        case Kind::Mutter:
            desktop = std::make_unique<testing_support::Mutter>(
                testing_support::Mutter::Options{clients, layout});
            break;
        }
        native = desktop->nativeWayland();
        RecordProperty("clients", GetParam().kind == Kind::X11 ? "x11"
                                  : native                     ? "native"
                                                               : "xwayland");
        return desktop;
    }

    // The row's pace. Through Xwayland on software GL nothing waits for
    // the compositor, so there the swaps are held to 60 Hz, as a desktop's
    // GPU would hold them.
    RunOptions paced() const
    {
        RunOptions options;
        options.pace = GetParam().kind != Kind::X11 && !native ? Pace::At60Hz : GetParam().pace;
        return options;
    }

    // The display the program names when it loses its connection.
    std::string lostDisplayError() const
    {
        return std::string("Error: lost the connection to the ") + (native ? "Wayland" : "X") +
               " display\n";
    }

    bool native = false;
    ScratchDir dir;
};

// The cases that pace can change: on every desktop, and on the paced rows.
class OnEachDesktopAndPace : public OnEachDesktop {};

std::string rowName(const ::testing::TestParamInfo<DesktopRow>& info)
{
    return info.param.name;
}

// For GoogleTest's messages: the row by its name, not its bytes.
[[maybe_unused]] void PrintTo(const DesktopRow& row, std::ostream* out)
{
    *out << row.name;
}

TEST_P(OnEachDesktop, ShowsItsNamedWindowTheStatusLineCursorLinesAndBlack)
{
    auto desktop = startDesktop();
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir, paced());
    run.waitUntilRunning();

    const auto facts = desktop->describeWindow(run.process().pid());
    ASSERT_TRUE(facts.has_value()) << "the desktop lists no window of the program's";
    EXPECT_EQ(facts->title, "Tollivane");
    EXPECT_EQ(facts->width, 980);
    EXPECT_EQ(facts->height, 540);
    // What the desktop matches to the menu entry org.example.tollivane.desktop.
    EXPECT_EQ(facts->appId, "org.example.tollivane");
    if (!native) {
        EXPECT_EQ(facts->instance, "org.example.tollivane") << "the X11 instance";
    }
    EXPECT_EQ(run.place().width, 980);
    EXPECT_EQ(run.place().height, 540);

    // Cursor lines are in window coordinates, corner to corner.
    std::size_t reader = run.process().stdoutLines().size();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {977, 537}, {490, 270}}) {
        run.movePointerTo(x, y);
        EXPECT_TRUE(run.process().waitForLine(
            [x = x, y = y](const auto& line) { return e2e::isCursorLineNear(line, x, y); },
            milliseconds(5000), reader))
            << "no \"" << e2e::cursorLine(x, y) << "\"";
    }

    const auto lines = e2e::nonCursorLines(run.process().stdoutLines());
    ASSERT_EQ(lines.size(), 1U) << run.process().stdoutText();
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex(R"(Status: Using GLEW \d+\.\d+\.\d+)")));
    EXPECT_EQ(run.quitWithEscape(), 0);
    // Nothing but the program's own lines: libdecor's plugin is there, as
    // on a desktop, so it has nothing to complain of.
    EXPECT_EQ(run.process().stderrText(), "");
}

TEST_P(OnEachDesktopAndPace, TypedKeysBuildTheLineAndEscapeEndsWithItUnprinted)
{
    auto desktop = startDesktop();
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir, paced());
    run.waitUntilRunning();
    e2e::expectTypedLines(run, e2e::everydayTyping());
    run.type({XK_u, XK_n, XK_s, XK_e, XK_e, XK_n});
    EXPECT_EQ(run.quitWithEscape(), 0);
    EXPECT_EQ(e2e::nonCursorLines(run.process().stdoutLines()).size(),
              1 + e2e::everydayTyping().size())
        << "the line typed before Escape must stay unprinted";
    EXPECT_EQ(run.process().stderrText(), "");
}

TEST_P(OnEachDesktop, AGermanKeymapTypesItsOwnCharactersAndErasesThemWhole)
{
    auto desktop = startDesktop("de");
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir, paced());
    run.waitUntilRunning();
    const std::string oe = "\xC3\xB6";  // the UTF-8 bytes of the key name
    // Keys by their German symbols: the key right of L, and Z and Y, which
    // sit the other way round from a US keyboard.
    e2e::expectTypedLines(
        run, {
                 {"umlaut and swapped letters", {XK_odiaeresis, XK_z, XK_y}, oe + "zy"},
                 {"backspace takes the whole two-byte character",
                  {XK_a, XK_odiaeresis, XK_BackSpace, XK_b},
                  "ab"},
                 {"and then the character before",
                  {XK_odiaeresis, XK_odiaeresis, XK_BackSpace, XK_BackSpace},
                  ""},
                 {"ascii keys after a multi-byte one", {XK_odiaeresis, XK_b, XK_BackSpace}, oe},
             });
    EXPECT_EQ(run.quitWithEscape(), 0);
}

// Swaps per second over a while of running, counted inside the program.
double measureSwapRate(const std::string& countFile, milliseconds span)
{
    const auto read = [&countFile] {
        std::ifstream file(countFile);
        unsigned long long count = 0;
        file >> count;
        return count;
    };
    const auto start = Clock::now();
    const unsigned long long before = read();
    std::this_thread::sleep_for(span);
    const unsigned long long after = read();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(after - before) / seconds;
}

// As a person types: each letter pressed 20 ms after the one before and
// let go 30 ms after its own press, so keys overlap, with nothing waiting
// for the program's frames. At 60 frames a second, and at a compositor's
// uneven pace above all, one poll often holds two presses.
void typeTheAlphabetTwentyMillisecondsApart(TollivaneRun& run)
{
    constexpr milliseconds STEP(10);
    for (char c = 'a'; c <= 'z'; ++c) {
        run.sendKeys({{XK_a + static_cast<unsigned long>(c - 'a'), true}});
        std::this_thread::sleep_for(STEP);
        if (c > 'a') {
            run.sendKeys({{XK_a + static_cast<unsigned long>(c - 'a' - 1), false}});
        }
        std::this_thread::sleep_for(STEP);
    }
    run.sendKeys({{XK_z, false}});
    std::this_thread::sleep_for(STEP);
    run.sendKeys({{XK_Return, true}});
    std::this_thread::sleep_for(STEP);
    run.sendKeys({{XK_Return, false}});
}

TEST_P(OnEachDesktopAndPace, EveryLetterIsKeptAtTheDesktopsPace)
{
    auto desktop = startDesktop();
    dir.addShippedShaders();
    RunOptions options = paced();
    options.swapCountFile = dir.file("swaps");
    TollivaneRun run(*desktop, dir, options);
    run.waitUntilRunning();
    const double rate = measureSwapRate(options.swapCountFile, milliseconds(1000));
    RecordProperty("swaps_per_second", std::to_string(static_cast<int>(rate)));
    if (options.pace != Pace::XServers || native) {
        // Held by the shim, or by a compositor that lets a client draw once
        // per refresh of its 60 Hz output.
        EXPECT_LT(rate, 75.0) << "nothing paces the swaps";
    }

    typeTheAlphabetTwentyMillisecondsApart(run);
    EXPECT_EQ(run.nextTypedLine(), "abcdefghijklmnopqrstuvwxyz");
    // The same kinds of overlap, each batch of events in one poll.
    e2e::expectTypingAtDesktopPace(run);
    EXPECT_EQ(run.quitWithEscape(), 0);
}

// A press that comes after Escape in the same poll is never acted on, even
// though presses that share a poll are acted on early, one by one: "a",
// Escape and Enter struck together end the program with nothing printed.
TEST_P(OnEachDesktopAndPace, APressAfterEscapeInTheSamePollIsNeverActedOn)
{
    auto desktop = startDesktop();
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir, paced());
    run.waitUntilRunning();
    // Through the desktop's own input: mutter's has no X display.
    run.sendKeys({{XK_a, true},
                  {XK_a, false},
                  {XK_Escape, true},
                  {XK_Escape, false},
                  {XK_Return, true},
                  {XK_Return, false}});
    EXPECT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 0);
    EXPECT_EQ(e2e::nonCursorLines(run.process().stdoutLines()).size(), 1U)
        << "a line was printed after Escape:\n"
        << run.process().stdoutText();
    EXPECT_EQ(run.process().stderrText(), "");
}

TEST_P(OnEachDesktop, TheDesktopsCloseRequestEndsWithStatusZero)
{
    auto desktop = startDesktop();
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir, paced());
    run.waitUntilRunning();
    run.type({XK_a});
    EXPECT_EQ(run.quit(TollivaneRun::Quit::WindowManager, EXIT_TIMEOUT), 0);
    EXPECT_EQ(run.process().stderrText(), "");
    EXPECT_EQ(e2e::nonCursorLines(run.process().stdoutLines()).size(), 1U);
}

// What reaches the program just before its display server dies.
enum class Input { Idle, PointerMoving, KeysTyped };

TEST_P(OnEachDesktopAndPace, LosingTheDisplayEndsItWithStatusOneAndOneErrorLine)
{
    const std::pair<const char*, Input> moments[] = {
        {"idle", Input::Idle},
        {"while the pointer moves", Input::PointerMoving},
        {"while keys are typed", Input::KeysTyped},
    };
    for (const auto& [name, input] : moments) {
        if (GetParam().pace != Pace::XServers && input != Input::KeysTyped) {
            continue;  // pace acts on input alone
        }
        SCOPED_TRACE(name);
        auto desktop = startDesktop();
        ScratchDir caseDir;
        caseDir.addShippedShaders();
        TollivaneRun run(*desktop, caseDir, paced());
        run.waitUntilRunning();
        // Sent without waiting: plenty still queued, on its way or being
        // handled when the server goes.
        if (input == Input::PointerMoving) {
            std::vector<testing_support::Point> points;
            for (int i = 0; i < 2000; ++i) {
                points.push_back({5 + (i * 7) % 960, 5 + i % 520});
            }
            run.movePointerThrough(points);
        } else if (input == Input::KeysTyped) {
            std::vector<testing_support::KeyEvent> keys;
            for (int i = 0; i < 200; ++i) {
                const unsigned long key = XK_a + static_cast<unsigned long>(i % 26);
                keys.push_back({key, true});
                keys.push_back({key, false});
            }
            run.sendKeys(keys);
        }
        desktop->killServer();
        const auto status = run.process().waitForExit(LOSS_TIMEOUT);
        ASSERT_TRUE(status.has_value())
            << "still running " << LOSS_TIMEOUT.count() << " ms after the display died";
        EXPECT_EQ(*status, 1) << "losing the display is no normal close";
        EXPECT_EQ(run.process().stderrText(), lostDisplayError());
    }
}

TEST_P(OnEachDesktop, BadShaderFilesAreReportedAndTheWindowRuns)
{
    struct Case {
        const char* name;
        bool shippedShaders;
        std::string vertex;  // replaces the shipped one when not empty
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"no shaders folder",
         false,
         "",
         {"ERROR::SHADER::VERTEX::FILE_NOT_SUCCESFULLY_READ",
          "ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ",
          "ERROR::SHADER::PROGRAM::LINKING_FAILED"}},
        {"a vertex shader that does not compile",
         true,
         "#version 330 core\nvoid main() { not glsl }\n",
         {"ERROR::SHADER::VERTEX::COMPILATION_FAILED", "ERROR::SHADER::PROGRAM::LINKING_FAILED"}},
    };
    auto desktop = startDesktop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir caseDir;
        if (c.shippedShaders) {
            caseDir.addShippedShaders();
        }
        if (!c.vertex.empty()) {
            caseDir.write("shaders/vertex.glsl", c.vertex);
        }
        TollivaneRun run(*desktop, caseDir, paced());
        run.waitUntilRunning();
        EXPECT_EQ(e2e::errorLines(run.process().stdoutLines()), c.errors)
            << run.process().stdoutText();
        e2e::expectTypingStillWorks(run);
        EXPECT_EQ(run.quitWithEscape(), 0);
        EXPECT_EQ(run.process().stderrText(), "");
    }
}

TEST_P(OnEachDesktop, AClosedOrFailingStandardOutputIsNoObstacle)
{
    struct Case {
        const char* name;
        Stream out;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"stdout closed", Stream::Closed, 0, ""},
        {"stdout failing", Stream::Full, 1, "Error: standard output: No space left on device\n"},
    };
    auto desktop = startDesktop();
    dir.addShippedShaders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options = paced();
        options.out = c.out;
        TollivaneRun run(*desktop, dir, options);
        run.waitForWindowShown();
        run.waitForFirstFrame();
        EXPECT_EQ(run.quitWithEscape(EXIT_TIMEOUT), c.status);
        EXPECT_EQ(run.process().stderrText(), c.err);
    }
}

TEST_P(OnEachDesktop, WithoutA33CoreContextItPrintsGlfwsReasonAndExitsOne)
{
    auto desktop = startDesktop();
    dir.addShippedShaders();
    RunOptions options = paced();
    options.setEnv = {{"MESA_GL_VERSION_OVERRIDE", "3.2"}};
    TollivaneRun run(*desktop, dir, options);
    ASSERT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 1);
    EXPECT_EQ(run.process().stdoutText(), "");
    e2e::expectOneErrorLine(run.process().stderrText());
    // EGL natively, GLX on an X server: GLFW names the one in use.
    const std::string reason = native ? "Error: EGL: Failed to create context: "
                                      : "Error: GLX: Failed to create context: GLXBadFBConfig\n";
    EXPECT_EQ(run.process().stderrText().rfind(reason, 0), 0U) << run.process().stderrText();
}

// mutter's row is a native one: through Xwayland (GLFW 3.3, Debian 12)
// mutter 43 now and then loses a pointer motion (no cursor line came for a
// corner of the window in one run of ten), which no case here can tell
// from a fault of the program's.
//
// kwin's row needs KWin 6.3 or earlier (Debian 12 and 13): nested on X11,
// KWin 6.7 (testing) does not show the content in the rectangle its own
// scripts give for the window (white and grey there, not the program's
// black), which is not yet understood.
std::vector<DesktopRow> desktopRows()
{
    std::vector<DesktopRow> rows;
    const bool native = testing_support::waylandClientsOfThisGlfw() ==
                        testing_support::NestedCompositor::Clients::Native;
    const bool kwinShown = testing_support::installedKwinVersion() < std::make_pair(6, 7);
    for (const DesktopRow& row : DESKTOPS) {
        if ((row.kind != Kind::Mutter || native) && (row.kind != Kind::Kwin || kwinShown)) {
            rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnEachDesktop, ::testing::ValuesIn(desktopRows()), rowName);
INSTANTIATE_TEST_SUITE_P(Desktops, OnEachDesktopAndPace, ::testing::ValuesIn(desktopRows()),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Paced, OnEachDesktopAndPace, ::testing::ValuesIn(PACED_ROWS), rowName);

// On GNOME the title bar is the program's own, drawn by libdecor's gtk
// plugin, the one GNOME's packages bring: it shows above the content, its
// close button ends the program as a close does, and cursor lines stay in
// the content's coordinates below it.
TEST(OnGnome, TheTitleBarShowsAndItsCloseButtonEndsWithStatusZero)
{
    if (testing_support::waylandClientsOfThisGlfw() !=
        testing_support::NestedCompositor::Clients::Native) {
        GTEST_SKIP() << "this GLFW joins a Wayland session through Xwayland, "
                        "where mutter draws the frame itself";
    }
    testing_support::Mutter mutter(
        testing_support::Mutter::Options{testing_support::NestedCompositor::Clients::Native});
    ScratchDir dir;
    dir.addShippedShaders();
    TollivaneRun run(mutter, dir);
    run.waitUntilRunning();

    // The window geometry the program gives mutter reaches above the
    // content by the title bar's height.
    const auto window = testing_support::parseWaylandTrace(run.process().stderrAsideText());
    ASSERT_TRUE(window.geometry.has_value()) << "no window geometry: no title bar";
    const int titleBar = -(*window.geometry)[1];
    EXPECT_GT(titleBar, 20) << "no title bar above the content";
    EXPECT_EQ((*window.geometry)[3], 540 + titleBar);
    EXPECT_EQ((*window.geometry)[2], 980);

    std::size_t reader = run.process().stdoutLines().size();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {977, 537}}) {
        run.movePointerTo(x, y);
        EXPECT_TRUE(run.process().waitForLine(
            [x = x, y = y](const auto& line) { return e2e::isCursorLineNear(line, x, y); },
            milliseconds(5000), reader))
            << "no \"" << e2e::cursorLine(x, y) << "\"";
    }

    // gtk's close button sits at the right end of the header bar.
    const auto& place = run.place();
    const int buttonX = place.x + place.width - titleBar / 2;
    const int buttonY = place.y - titleBar / 2;
    mutter.movePointerThrough(place, {{buttonX, buttonY}});
    mutter.click(buttonX, buttonY);
    EXPECT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 0) << "the close button did not close it";
    EXPECT_EQ(run.process().stderrText(), "");
}

}  // namespace
