// The real tollivane binary on a private Xvfb with openbox, driven by XTest.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "tollivane_run.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;

constexpr milliseconds EXIT_TIMEOUT(5000);

class ProgramTest : public e2e::SharedServerSuite<> {
protected:
    ScratchDir dir;
};

TEST_F(ProgramTest, TheStatusLineArrivesOnItsOwnThroughAPipe)
{
    // The pointer away from where the window opens: no cursor line can come
    // and flush the stream on the status line's behalf.
    testing_support::movePointer(display(), DefaultRootWindow(display()), 1279, 1023);
    dir.addShippedShaders();
    TollivaneRun run(*server, dir);
    run.waitForWindowShown();
    const auto status =
        run.process().waitForLine([](const std::string&) { return true; }, milliseconds(5000));
    ASSERT_TRUE(status.has_value()) << "nothing arrived: the status line was not flushed";
    EXPECT_EQ(status->rfind("Status: Using GLEW ", 0), 0U) << *status;
    run.waitUntilRunning();  // before Escape, or autorepeat could bury its press
    EXPECT_EQ(run.quitWithEscape(), 0);
}

TEST_F(ProgramTest, StaysBlackAfterAResize)
{
    dir.addShippedShaders();
    TollivaneRun run(*server, dir);
    const Window window = run.waitUntilRunning();

    testing_support::resizeWindow(display(), window, 640, 360);
    const auto deadline = testing_support::Clock::now() + milliseconds(5000);
    while (testing_support::windowSize(display(), window).width != 640 &&
           testing_support::Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_EQ(testing_support::windowSize(display(), window).width, 640);
    run.syncWithLoop();
    run.syncWithLoop();  // at least one whole frame drawn at the new size
    EXPECT_TRUE(testing_support::windowIsBlack(display(), window));

    EXPECT_EQ(run.quitWithEscape(), 0);
}

struct StartupFailure {
    const char* name;
    bool withDisplay;
    std::vector<std::pair<std::string, std::string>> setEnv;
    // GLFW's own reason, which 3.4 changed: the text of 3.3 (Debian 12),
    // and that of 3.4 (Debian 13), which later releases are taken to keep;
    // one that words it anew fails here until its text is added.
    const char* reasonOnGlfw33;
    const char* reasonFromGlfw34;
};

TEST_F(ProgramTest, WithoutADisplayItPrintsGlfwsReasonAndExitsOne)
{
    const std::vector<StartupFailure> failures = {
        {"no DISPLAY",
         false,
         {},
         "X11: The DISPLAY environment variable is missing",
         "Failed to detect any supported platform"},
    };
    dir.addShippedShaders();
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        RunOptions options;
        options.withDisplay = failure.withDisplay;
        options.setEnv = failure.setEnv;
        TollivaneRun run(*server, dir, options);
        ASSERT_EQ(run.process().waitForExit(milliseconds(15000)), 1);
        EXPECT_EQ(run.process().stdoutText(), "");
        e2e::expectOneErrorLine(run.process().stderrText());
        EXPECT_EQ(run.process().stderrText(),
                  std::string("Error: ") +
                      (TOLLIVANE_GLFW_PICKS_PLATFORM ? failure.reasonFromGlfw34
                                                     : failure.reasonOnGlfw33) +
                      "\n");
    }
}

}  // namespace

namespace {

// What the preloaded probe saw inside the program: "calls", "profile" and
// "version", once the first frames have run.
std::map<std::string, std::string> probeReport(const std::string& path)
{
    const auto deadline = testing_support::Clock::now() + milliseconds(10000);
    while (!std::filesystem::exists(path)) {
        if (testing_support::Clock::now() >= deadline) {
            throw std::runtime_error("the probe wrote no report within 10 s: " + path);
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::map<std::string, std::string> report;
    std::ifstream file(path);
    for (std::string key, value; file >> key >> value;) {
        report[key] = value;
    }
    return report;
}

struct Driver {
    const char* name;
    std::vector<std::pair<std::string, std::string>> setEnv;
    const char* version;  // nullptr: any from 3.3 up
};

// Mesa's overrides turn llvmpipe into a plain 3.3 driver, on which the
// shipped shaders must still compile: it offers 4.5 of its own.
TEST_F(ProgramTest, OnEachDriverTheContextIsCoreTheShadersSilentAndEachFrameClearsSwapsPolls)
{
    const Driver drivers[] = {
        {"llvmpipe as it is", {}, nullptr},
        {"a plain 3.3 driver",
         {{"MESA_GL_VERSION_OVERRIDE", "3.3"}, {"MESA_GLSL_VERSION_OVERRIDE", "330"}},
         "3.3"},
    };
    dir.addShippedShaders();
    for (const auto& driver : drivers) {
        SCOPED_TRACE(driver.name);
        const std::string reportPath = dir.file(std::string("probe-") + driver.name);
        RunOptions options;
        options.preload = {TOLLIVANE_PROGRAM_PROBE};
        options.setEnv = driver.setEnv;
        options.setEnv.emplace_back("TOLLIVANE_PROBE_REPORT", reportPath);
        TollivaneRun run(*server, dir, options);
        run.waitUntilRunning();
        EXPECT_EQ(e2e::nonCursorLines(run.process().stdoutLines()).size(), 1U)
            << run.process().stdoutText();

        auto report = probeReport(reportPath);
        EXPECT_EQ(report["profile"], "core");
        if (driver.version != nullptr) {
            EXPECT_EQ(report["version"], driver.version);
        } else {
            EXPECT_GE(std::stod(report["version"]), 3.3) << report["version"];
        }
        // Drawn, shown, then polled: the first call of all is the clear.
        EXPECT_EQ(report["calls"], "CSPCSPCSPCSP");
        EXPECT_EQ(run.quitWithEscape(), 0);
        EXPECT_EQ(run.process().stderrText(), "");
    }
}

// A GLEW that fails to load: the probe makes glewInit return the error.
TEST_F(ProgramTest, WhenGlewFailsItPrintsGlewsReasonAndExitsOne)
{
    dir.addShippedShaders();
    for (const GLenum error :
         {GLenum{GLEW_ERROR_NO_GL_VERSION}, GLenum{GLEW_ERROR_GL_VERSION_10_ONLY},
          GLenum{GLEW_ERROR_GLX_VERSION_11_ONLY}}) {
        SCOPED_TRACE(error);
        RunOptions options;
        options.preload = {TOLLIVANE_PROGRAM_PROBE};
        options.setEnv = {{"TOLLIVANE_PROBE_GLEW_RESULT", std::to_string(error)}};
        TollivaneRun run(*server, dir, options);
        ASSERT_EQ(run.process().waitForExit(milliseconds(15000)), 1);
        EXPECT_EQ(run.process().stdoutText(), "");
        EXPECT_EQ(run.process().stderrText(),
                  std::string("Error: ") +
                      reinterpret_cast<const char*>(glewGetErrorString(error)) + "\n");
    }
}

// What a GLX-built GLEW answers on an EGL context, in every Wayland session
// with GLFW 3.4: all entry points loaded, then no GLX display found. The
// program goes on as usual.
TEST_F(ProgramTest, AGlewThatLoadedEverythingButFoundNoGlxDisplayIsReady)
{
    dir.addShippedShaders();
    RunOptions options;
    options.preload = {TOLLIVANE_PROGRAM_PROBE};
    options.setEnv = {
        {"TOLLIVANE_PROBE_GLEW_RESULT_AFTER_LOADING", std::to_string(GLEW_ERROR_NO_GLX_DISPLAY)}};
    TollivaneRun run(*server, dir, options);
    run.waitUntilRunning();
    e2e::expectTypingStillWorks(run);
    const auto& lines = run.process().stdoutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("Status: Using GLEW ", 0), 0U) << lines.front();
    EXPECT_EQ(e2e::nonCursorLines(lines).size(), 2U) << "the status line and the typed line only:\n"
                                                     << run.process().stdoutText();
    EXPECT_EQ(run.quitWithEscape(), 0);
    EXPECT_EQ(run.process().stderrText(), "");
}

}  // namespace
