// The real binary in a Wayland session: weston nested in the test Xvfb,
// driven through XTest into weston's window. With a GLFW built for Wayland
// (3.4, Debian 13) the program is a native client; with GLFW 3.3 (X11 only,
// Debian 12) it runs through Xwayland, as in a Debian 12 GNOME session.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

#include "tollivane_run.h"
#include "weston.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::Clock;
using testing_support::milliseconds;
using testing_support::Stream;
using testing_support::Weston;

// Starts a weston desktop, runs the program in it from a scratch folder, may send it keys, pointer
// moves or a click on its close button, and judges it by its output, exit status and window. The
// order matters: startDesktop() comes first because both the run and native() need the desktop,
// and shader files go into the folder before the run is made. The run is a local of the test body,
// so it is destroyed before the fixture's folder and desktop. Standard error is compared only
// after the exit, when nothing more can be added to it.
constexpr milliseconds EXIT_TIMEOUT(10000);

class Wayland : public ::testing::Test {
protected:
    // The desktop pointer is null until this has run, and native() dereferences it. The keymap is
    // given here because it belongs to the session, not to the program.
    void startDesktop(const std::string& layout = "us")
    {
        desktop = std::make_unique<Weston>(
            Weston::Options{testing_support::waylandClientsOfThisGlfw(), layout});
        // Kept in the test report, because some checks below differ between the two kinds of
        // client.
        RecordProperty("clients",
                       desktop->clients() == Weston::Clients::Native ? "native" : "xwayland");
    }
    bool native() const { return desktop->clients() == Weston::Clients::Native; }

    std::unique_ptr<Weston> desktop;
    ScratchDir dir;
};

TEST_F(Wayland, ShowsTheTitledToplevelTheStatusLineCursorLinesAndBlack)
{
    startDesktop();
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir);
    run.waitUntilRunning();

    const auto toplevels = desktop->toplevels();
    const auto ours = std::find_if(toplevels.begin(), toplevels.end(),
                                   [](const auto& t) { return t.title == "Tollivane"; });
    // Fatal, because ours is dereferenced below and the end iterator must not be.
    ASSERT_NE(ours, toplevels.end()) << "weston shows no top-level window titled Tollivane";
    // Weston's own view of role, process and size is compared only for a native client; the size
    // from run.place() is checked for both kinds.
    if (native()) {
        EXPECT_EQ(ours->role, "xdg_toplevel");
        EXPECT_EQ(ours->pid, run.process().pid());
        EXPECT_EQ(ours->width, 980);
        EXPECT_EQ(ours->height, 540);
    }
    EXPECT_EQ(run.place().width, 980);
    EXPECT_EQ(run.place().height, 540);

    // Cursor lines are in window coordinates, corner to corner.
    std::size_t reader = 0;
    // In a 980x540 window the last pixel is (979, 539), so (977, 537) lies two pixels inside its
    // corner, just as (2, 2) does at the other; (490, 270) is the centre.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {977, 537}, {490, 270}}) {
        run.movePointerTo(x, y);
        const std::string expected = e2e::cursorLine(x, y);
        EXPECT_TRUE(run.process().waitForLine([&](const auto& line) { return line == expected; },
                                              milliseconds(5000), reader))
            << "no \"" << expected << "\"";
    }

    const auto lines = e2e::nonCursorLines(run.process().stdoutLines());
    // Fatal, since front() on an empty vector is undefined. With the cursor lines filtered out,
    // only the status line may remain.
    ASSERT_EQ(lines.size(), 1U) << run.process().stdoutText();
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex(R"(Status: Using GLEW \d+\.\d+\.\d+)")));
    EXPECT_EQ(run.quitWithEscape(), 0);
    // Nothing but the program's own lines: libdecor's plugin is there, as
    // on a desktop, so it has nothing to complain of.
    EXPECT_EQ(run.process().stderrText(), "");
}

TEST_F(Wayland, TypedKeysBuildTheLineAndEscapeEndsWithStatusZero)
{
    startDesktop();
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir);
    run.waitUntilRunning();
    e2e::expectTypedLines(run, e2e::everydayTyping());
    // No Return follows these keys, so the line is still being built when Escape arrives.
    run.type({XK_u, XK_n, XK_s, XK_e, XK_e, XK_n});
    EXPECT_EQ(run.quitWithEscape(), 0);
    // The 1 stands for the status line printed at start-up; every typed sample adds one line.
    EXPECT_EQ(e2e::nonCursorLines(run.process().stdoutLines()).size(),
              1 + e2e::everydayTyping().size())
        << "the line typed before Escape must stay unprinted";
    EXPECT_EQ(run.process().stderrText(), "");
}

TEST_F(Wayland, AGermanKeymapTypesItsOwnCharacters)
{
    // The keymap has to match the keysyms below: a plain US layout has no key for odiaeresis.
    startDesktop("de");
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir);
    run.waitUntilRunning();
    // Keys by their German symbols: the key right of L, and Z and Y, which
    // sit the other way round from a US keyboard.
    e2e::expectTypedLines(run,
                          {
                              {"umlaut and swapped letters", {XK_odiaeresis, XK_z, XK_y}, "özy"},
                              {"backspace takes the whole two-byte character",
                               {XK_a, XK_odiaeresis, XK_BackSpace, XK_b},
                               "ab"},
                          });
    EXPECT_EQ(run.quitWithEscape(), 0);
}

// Swaps per second over a while of running, counted inside the program.
double measureSwapRate(const std::string& countFile, milliseconds span)
{
    // Opens the file afresh for each reading. If it cannot be opened, the extraction leaves count
    // untouched, so the result is the initial 0.
    const auto read = [&countFile] {
        std::ifstream file(countFile);
        unsigned long long count = 0;
        file >> count;
        return count;
    };
    // The clock starts before the first reading and stops after the second, so file access can
    // make the rate slightly low but not high: 60 swaps over 1.01 s give 59.4.
    const auto start = Clock::now();
    const unsigned long long before = read();
    std::this_thread::sleep_for(span);
    const unsigned long long after = read();
    // Measured instead of taken from span, because sleep_for may sleep longer than asked.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The subtraction is unsigned, so the count must not fall between the readings; a smaller
    // second value would wrap to a huge one.
    return static_cast<double>(after - before) / seconds;
}

TEST_F(Wayland, OverlappingKeysAndQuickTapsAtTheCompositorsPace)
{
    startDesktop();
    dir.addShippedShaders();
    RunOptions counted;
    // The helper's own pacing is off, so that the measured rate shows what the desktop alone does.
    counted.pacedAt60Hz = false;
    counted.swapCountFile = dir.file("swaps");
    // Held by pointer so that a paced run can take its place after the measurement.
    auto run = std::make_unique<TollivaneRun>(*desktop, dir, counted);
    run->waitUntilRunning();
    const double rate = measureSwapRate(counted.swapCountFile, milliseconds(1000));
    RecordProperty("swaps_per_second", std::to_string(static_cast<int>(rate)));
    std::cout << "swaps per second with nothing pacing them but the desktop: " << rate << "\n";
    // The limit leaves a quarter above 60 Hz for measuring error. It is not fatal: a native run
    // that breaks it still goes through the paced typing below.
    if (native()) {
        // Weston lets a client draw once per refresh of its 60 Hz output.
        EXPECT_LT(rate, 75.0) << "the compositor does not pace the swaps";
    }
    if (rate >= 75.0) {
        // Not paced (Xwayland on llvmpipe): pace it as the display would.
        EXPECT_EQ(run->quitWithEscape(), 0);
        RunOptions paced;
        paced.pacedAt60Hz = true;
        // The new run is constructed before the assignment destroys the old one, which is why the
        // old program has to be ended with Escape first.
        run = std::make_unique<TollivaneRun>(*desktop, dir, paced);
        run->waitUntilRunning();
    }
    e2e::expectTypingAtDesktopPace(*run);
    EXPECT_EQ(run->quitWithEscape(), 0);
}

TEST_F(Wayland, TheTitleBarsCloseButtonEndsWithStatusZero)
{
    startDesktop();
    dir.addShippedShaders();
    TollivaneRun run(*desktop, dir);
    run.waitUntilRunning();
    // Leaves an unfinished line behind, so the count at the end also shows that closing the window
    // does not print it.
    run.type({XK_a});
    desktop->clickCloseButton(run.place());
    EXPECT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 0);
    EXPECT_EQ(run.process().stderrText(), "");
    EXPECT_EQ(e2e::nonCursorLines(run.process().stdoutLines()).size(), 1U);
}

TEST_F(Wayland, BadShaderFilesAreReportedAndTheWindowRuns)
{
    struct Case {
        const char* name;
        bool shippedShaders;
        std::string vertex;  // replaces the shipped one when not empty
        std::vector<std::string> errors;
    };
    // Errors are listed in the order they are printed. A stage that fails does not stop the
    // start-up, so the link is still tried and fails as well.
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
    startDesktop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so that shaders from one cannot hide the lack of them
        // in another.
        ScratchDir caseDir;
        if (c.shippedShaders) {
            caseDir.addShippedShaders();
        }
        // Must come after the shipped pair is copied, or the copy would replace the broken text.
        // The fragment shader stays intact, hence no fragment error in that case.
        if (!c.vertex.empty()) {
            caseDir.write("shaders/vertex.glsl", c.vertex);
        }
        TollivaneRun run(*desktop, caseDir);
        run.waitUntilRunning();
        // Compares whole vectors, so a missing, extra or reordered error fails.
        EXPECT_EQ(e2e::errorLines(run.process().stdoutLines()), c.errors)
            << run.process().stdoutText();
        // An echoed line shows that the program still takes input after the errors.
        run.type({XK_o, XK_k});
        run.tap(XK_Return);
        EXPECT_EQ(run.nextTypedLine(), "ok");
        EXPECT_EQ(run.quitWithEscape(), 0);
        EXPECT_EQ(run.process().stderrText(), "");
    }
}

TEST_F(Wayland, ClosedAndFailingStandardOutput)
{
    struct Case {
        const char* name;
        Stream out;
        int status;
        std::string err;
    };
    // A closed stream counts as no wish for output and ends with 0 in silence; a stream that
    // refuses its data ends with 1 and one message.
    const std::vector<Case> cases = {
        {"stdout closed", Stream::Closed, 0, ""},
        {"stdout failing", Stream::Full, 1, "Error: standard output: No space left on device\n"},
    };
    startDesktop();
    dir.addShippedShaders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.out = c.out;
        TollivaneRun run(*desktop, dir, options);
        // Neither kind of standard output can be read back here, so start-up is followed by the
        // window and its first frame, not by printed lines.
        run.waitForWindowShown();
        run.waitForFirstFrame();
        EXPECT_EQ(run.quitWithEscape(EXIT_TIMEOUT), c.status);
        EXPECT_EQ(run.process().stderrText(), c.err);
    }
}

TEST_F(Wayland, WithoutA33CoreContextItPrintsGlfwsReasonAndExitsOne)
{
    startDesktop();
    dir.addShippedShaders();
    RunOptions options;
    // Makes Mesa offer no more than OpenGL 3.2, so a request for a 3.3 core context fails on any
    // machine that renders through Mesa.
    options.setEnv = {{"MESA_GL_VERSION_OVERRIDE", "3.2"}};
    TollivaneRun run(*desktop, dir, options);
    // The program ends by itself here, so the test neither waits for it to be running nor sends
    // Escape.
    ASSERT_EQ(run.process().waitForExit(EXIT_TIMEOUT), 1);
    EXPECT_EQ(run.process().stdoutText(), "");
    // EGL natively, GLX through Xwayland: GLFW names the one in use.
    const std::string reason =
        native() ? "EGL: Failed to create context: " : "GLX: Failed to create context: ";
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // driver's wording after it is left open.
    EXPECT_EQ(run.process().stderrText().rfind("Error: " + reason, 0), 0U)
        << run.process().stderrText();
    // One newline in all means the reason is reported once, on a single line.
    EXPECT_EQ(
        std::count(run.process().stderrText().begin(), run.process().stderrText().end(), '\n'), 1);
}

}  // namespace
