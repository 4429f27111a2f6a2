// The end-to-end harness around one tollivane process.
#include "tollivane_run.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;
using namespace testing_support;

bool pacedByDefault()
{
    const char* setting = std::getenv("TOLLIVANE_E2E_AT_60HZ");
    return setting != nullptr && std::string(setting) == "1";
}

TollivaneRun::TollivaneRun(const XServer& server, const ScratchDir& dir, const RunOptions& options)
    : display_(server.connection())
{
    ProcessOptions process;
    process.argv = {options.binary};
    if (!options.launchScript.empty()) {
        process.argv = {"/bin/sh", "-c", options.launchScript, options.binary};
    }
    process.workingDirectory =
        options.workingDirectory.empty() ? dir.path().string() : options.workingDirectory;
    if (options.withDisplay) {
        process.setEnv.emplace_back("DISPLAY", server.displayName());
    } else {
        process.unsetEnv.emplace_back("DISPLAY");
    }
    process.unsetEnv.emplace_back("WAYLAND_DISPLAY");
    // No shader cache shared with other runs or kept in the user's home: a
    // cached result can turn one run's compile failure into another's link
    // failure.
    process.setEnv.emplace_back("MESA_SHADER_CACHE_DISABLE", "true");
    for (const auto& entry : options.setEnv) {
        process.setEnv.push_back(entry);
    }
    std::vector<std::string> preload = options.preload;
    if (options.pacedAt60Hz) {
        preload.insert(preload.begin(), TOLLIVANE_PACING_SHIM);
    }
    if (!preload.empty()) {
        std::string list;
        for (const std::string& library : preload) {
            list += (list.empty() ? "" : ":") + library;
        }
        process.setEnv.emplace_back("LD_PRELOAD", list);
        // A preloaded library comes before the sanitizer runtime; that is
        // fine here, the preloaded libraries do not replace the allocator.
        const char* asan = std::getenv("ASAN_OPTIONS");
        process.setEnv.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                        ":verify_asan_link_order=0");
    }
    process.in = options.stdinClosed ? Stream::Closed : Stream::Discarded;
    process.out = options.out;
    process.err = options.err;
    process_ = std::make_unique<Process>(process);
}

std::string TollivaneRun::endedText()
{
    const auto status = process_->waitForExit(milliseconds(0));
    return " (the program ended with status " + std::to_string(status.value_or(-1)) +
           ")\nstdout:\n" + process_->stdoutText().substr(0, 4000) + "\nstderr:\n" +
           process_->stderrText().substr(0, 4000);
}

Window TollivaneRun::waitForWindowShown(milliseconds timeout)
{
    const auto found =
        waitForWindow(display_, process_->pid(), timeout, [this] { return process_->running(); });
    if (!found) {
        throw std::runtime_error("the program's window was not shown within " +
                                 std::to_string(timeout.count()) + " ms" +
                                 (process_->running() ? std::string() : endedText()));
    }
    window_ = *found;
    focusWindow(display_, window_);
    return window_;
}

Window TollivaneRun::waitUntilRunning(milliseconds startup)
{
    waitForWindowShown();
    // The first frame comes once the shaders are compiled, which may take
    // long; after it the loop polls at once, so its answer is quick.
    waitForFirstFrame(startup);
    syncWithLoop();
    // Startup messages are all out before the loop polls; typed lines follow.
    typedReader_ = process_->stdoutLines().size();
    return window_;
}

void TollivaneRun::syncWithLoop(milliseconds timeout)
{
    // Alternate between two spots so that every move is a real movement.
    const int x = 100 + (syncCount_++ % 2);
    const int y = 120;
    movePointer(display_, window_, x, y);
    const std::string expected = cursorLine(x, y);
    if (!process_->waitForLine([&](const std::string& line) { return line == expected; }, timeout,
                               cursorReader_)) {
        const std::string output = process_->running() ? "\nstdout:\n" + process_->stdoutText() +
                                                             "\nstderr:\n" + process_->stderrText()
                                                       : endedText();
        throw std::runtime_error(
            "no \"" + expected + "\" line within " + std::to_string(timeout.count()) +
            " ms: the frame loop is not polling, or its lines are not flushed" + output);
    }
}

void TollivaneRun::tap(unsigned long keysym)
{
    // GLFW drops a press that carries the same millisecond timestamp as the
    // previous press of that key (it takes it for an input-method duplicate),
    // so no two presses may share a millisecond.
    std::this_thread::sleep_for(milliseconds(2));
    pressKey(display_, keysym);
    syncWithLoop();
    releaseKey(display_, keysym);
}

void TollivaneRun::type(const std::vector<unsigned long>& keysyms)
{
    for (const unsigned long keysym : keysyms) {
        tap(keysym);
    }
}

void TollivaneRun::expectBlack()
{
    EXPECT_TRUE(windowIsBlack(display_, window_)) << "the window shows something other than black";
}

void TollivaneRun::waitForFirstFrame(milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!windowIsBlack(display_, window_)) {
        if (!process_->running()) {
            throw std::runtime_error("no black frame was shown" + endedText());
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("the window showed no black frame within " +
                                     std::to_string(timeout.count()) + " ms");
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

std::optional<int> TollivaneRun::quitWithEscape(milliseconds timeout)
{
    // Sampled late, after whatever the test did, not only at the first frames.
    expectBlack();
    pressKey(display_, XK_Escape);
    const auto status = process_->waitForExit(timeout);
    releaseKey(display_, XK_Escape);
    if (!status) {
        ADD_FAILURE() << "the program was still running " << timeout.count()
                      << " ms after Escape was pressed";
    }
    return status;
}

std::optional<int> TollivaneRun::quit(Quit how, milliseconds timeout)
{
    if (how == Quit::Escape) {
        return quitWithEscape(timeout);
    }
    requestClose(display_, window_);
    const auto status = process_->waitForExit(timeout);
    if (!status) {
        ADD_FAILURE() << "the program was still running " << timeout.count()
                      << " ms after the window manager's close request";
    }
    return status;
}

std::optional<std::string> TollivaneRun::nextTypedLine(milliseconds timeout)
{
    auto line = process_->waitForLine([](const std::string& line) { return !isCursorLine(line); },
                                      timeout, typedReader_);
    if (!line) {
        ADD_FAILURE() << "no typed line within " << timeout.count() << " ms"
                      << (process_->running() ? std::string() : endedText());
    }
    return line;
}

void expectTypedLines(TollivaneRun& run, const std::vector<TypedLine>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.type(c.keys);
        run.tap(XK_Return);
        EXPECT_EQ(run.nextTypedLine(), c.line);
    }
}

std::string cursorLine(int x, int y)
{
    return "Cursor at: " + std::to_string(x) + " " + std::to_string(y);
}

bool isCursorLine(const std::string& line)
{
    return line.rfind("Cursor at: ", 0) == 0;
}

void expectOneErrorLine(const std::string& err)
{
    EXPECT_EQ(err.rfind("Error: ", 0), 0U) << err;
    EXPECT_GT(err.size(), std::string("Error: \n").size()) << "the reason is missing";
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.empty() ? '\0' : err.back(), '\n') << err;
}

}  // namespace e2e
