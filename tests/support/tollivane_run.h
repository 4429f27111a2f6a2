// One run of the real tollivane binary on a test desktop (an X server, or a
// Wayland compositor), from its own scratch working directory, with helpers
// to type into it and watch it.
#pragma once

// GoogleTest comes before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "process.h"
#include "scratch_dir.h"
#include "x_server.h"
#include "x_window.h"

namespace e2e {

using testing_support::milliseconds;
using testing_support::ScratchDir;

struct RunOptions {
    bool withDisplay = true;
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::string binary = TOLLIVANE_BINARY;  // the build's own by default
    std::string workingDirectory;           // the scratch directory by default
    // Each buffer swap held to the next 1/60 s, as on a desktop whose
    // display paces the swaps (Xvfb with llvmpipe runs ~1000 frames a second),
    // evenly or as a compositor does, a frame now and then taking two.
    enum class Pace { XServers, At60Hz, At60HzUneven };
    Pace pace = Pace::XServers;
    // The swaps are counted into this file, to see the rate: the pacing's,
    // or without it the one the desktop allows by itself.
    std::string swapCountFile;
    // More libraries preloaded into the program, after the swap shim, which
    // then comes with them.
    std::vector<std::string> preload;
    // When set, a /bin/sh script that starts the program as "$0" (limits,
    // redirections), ending in exec so that the program keeps its pid.
    std::string launchScript;
    bool stdinClosed = false;
    testing_support::Stream out = testing_support::Stream::Captured;
    testing_support::Stream err = testing_support::Stream::Captured;
};

class TollivaneRun {
public:
    TollivaneRun(testing_support::Desktop& desktop, const ScratchDir& dir,
                 const RunOptions& options = {});
    ~TollivaneRun();
    TollivaneRun(const TollivaneRun&) = delete;
    TollivaneRun& operator=(const TollivaneRun&) = delete;

    testing_support::Process& process() { return *process_; }

    // Waits for the program's window to be shown and gives it the focus.
    Window waitForWindowShown(milliseconds timeout = milliseconds(15000));

    // Waits for the window and its first frame, focuses it, and proves the
    // frame loop is polling by moving the pointer and seeing the cursor line
    // come back. Startup may take long: a huge shader file compiles before
    // the first frame.
    Window waitUntilRunning(milliseconds startup = milliseconds(60000));

    // Moves the pointer and waits for its line: afterwards every X event sent
    // earlier has been through a poll.
    void syncWithLoop(milliseconds timeout = milliseconds(10000));

    // Presses and releases one key so that the press is the last key event
    // of its poll and is therefore acted on.
    void tap(unsigned long keysym);
    void type(const std::vector<unsigned long>& keysyms);

    // Checks that the window still shows black, then presses Escape and
    // holds it until the program has ended (it quits on the press itself);
    // returns the exit status, if it ended in time.
    std::optional<int> quitWithEscape(milliseconds timeout = milliseconds(5000));

    // Ends the program one of its two ways: Escape as above, or the close
    // its desktop asks for (the window manager's, a title-bar button, the
    // compositor's kill); returns the exit status, if it ended in time.
    enum class Quit { Escape, WindowManager };
    std::optional<int> quit(Quit how, milliseconds timeout = milliseconds(5000));

    // The window's pixels, read now, are all black.
    void expectBlack();

    // Waits until the window shows black, that is until a first frame has
    // been presented: the way to know the loop runs when standard output
    // cannot be read.
    void waitForFirstFrame(milliseconds timeout = milliseconds(10000));

    // Waits for the next printed line that is not a cursor line; a failure
    // of the test when none comes in time.
    std::optional<std::string> nextTypedLine(milliseconds timeout = milliseconds(5000));

    // The X window the content shows in: the program's own on an X server,
    // the compositor's on Wayland (with the content at place().x, .y).
    Window window() const { return place_.base; }
    Display* display() const { return display_; }
    const testing_support::WindowPlace& place() const { return place_; }

    // Moves the pointer to a point of the window's content, or through
    // several in one batch; and key events in one batch. All go through
    // the desktop, whichever way it takes input.
    void movePointerTo(int x, int y);
    void movePointerThrough(const std::vector<testing_support::Point>& points);
    void sendKeys(const std::vector<testing_support::KeyEvent>& events);

private:
    bool showsBlack();
    // Why waiting is over: the status and output of a program that ended.
    std::string endedText();

    testing_support::Desktop& desktop_;
    Display* display_;
    std::unique_ptr<testing_support::Process> process_;
    testing_support::WindowPlace place_;
    int syncCount_ = 0;
    std::size_t cursorReader_ = 0;
    std::size_t typedReader_ = 0;
};

bool isCursorLine(const std::string& line);

// The lines that are not cursor lines, and the shader messages, in order.
std::vector<std::string> nonCursorLines(const std::vector<std::string>& lines);
std::vector<std::string> errorLines(const std::vector<std::string>& lines);

// Standard error is exactly one line "Error: <reason>", the reason not empty.
void expectOneErrorLine(const std::string& err);

// The line the program prints for a pointer at window position (x, y).
std::string cursorLine(int x, int y);

// A cursor line for (x, y), give or take what a compositor's conversion
// between its own and the window's coordinates adds (sway: 599.996 for
// 600, even at scale 1).
bool isCursorLineNear(const std::string& line, int x, int y);

// One X server with a window manager for a suite, started before its first
// test and stopped after its last. The tests share it when the binary runs
// whole; under ctest each test is a process of its own, with its own server.
template <typename Base = ::testing::Test> class SharedServerSuite : public Base {
protected:
    static void SetUpTestSuite()
    {
        server = new testing_support::XServer(testing_support::XServer::WindowManager::Openbox);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    Display* display() const { return server->connection(); }

    static inline testing_support::XServer* server = nullptr;
};

// Keys to type, then Enter, and the line the program must print for them.
struct TypedLine {
    const char* name;
    std::vector<unsigned long> keys;
    std::string line;
};

// Plays each case in turn on one running program, expecting its line.
void expectTypedLines(TollivaneRun& run, const std::vector<TypedLine>& cases);

// Types o, k and Enter and expects the line "ok": the program still takes
// typing, whatever the test did to it before.
void expectTypingStillWorks(TollivaneRun& run);

// Words, Space, Backspace, an empty line, and keys that type nothing.
const std::vector<TypedLine>& everydayTyping();

// Typing as at a desktop's frame rate, where one poll often holds a press
// together with releases, or several presses: overlapping keys, keys
// pressed together, quick taps, Shift let go right after a letter, a held
// key. Each word is expected once, whole and in order.
void expectTypingAtDesktopPace(TollivaneRun& run);

}  // namespace e2e
