// Looking at and driving a client window through Xlib and XTest.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"
#include "process.h"

namespace testing_support {

// The harness's own connection to server `name`, or null. Losing it (a test
// kills its server) is no reason to end the test process, which Xlib's
// default handlers do: a lost connection is reported on standard error, and
// its later requests fail, so the test that needed it fails on its own.
Display* openConnection(const std::string& name);

// A property of one 32-bit item (a CARDINAL, a WINDOW), or nothing when the
// window lacks it or has gone.
std::optional<long> numberProperty(Display* display, Window window, const char* name, Atom type);

struct Tree {
    Window parent;
    std::vector<Window> children;
};
// The window's parent and children, or nothing when it has gone.
std::optional<Tree> queryTree(Display* display, Window window);

// The client window that process `pid` made (its _NET_WM_PID), once it is
// viewable, whatever its title. Gives up early when `keepWaiting` says so.
std::optional<Window> waitForWindow(Display* display, pid_t pid, milliseconds timeout,
                                    const std::function<bool()>& keepWaiting);

std::string windowTitle(Display* display, Window window);  // _NET_WM_NAME

struct ClassHint {
    std::string instance;
    std::string className;
};
// WM_CLASS, as desktops read it to find the window's menu entry.
std::optional<ClassHint> windowClass(Display* display, Window window);

// The title, size and class of process `pid`'s shown window, if it has one.
std::optional<WindowFacts> describeXWindow(Display* display, pid_t pid);

struct Size {
    int width;
    int height;
};
Size windowSize(Display* display, Window window);

// Gives the window keyboard focus and waits until the server reports it.
void focusWindow(Display* display, Window window);

// Real pointer motion through XTest, to window-relative coordinates.
void movePointer(Display* display, Window window, int x, int y);

// Moves the pointer through every point in turn, all sent in one batch with
// no round trip in between.
void movePointerThrough(Display* display, Window window, const std::vector<Point>& points);

// Real key events through XTest, by keysym on the current layout.
void pressKey(Display* display, unsigned long keysym);
void releaseKey(Display* display, unsigned long keysym);

// Sends the key events in one batch, with no round trip in between, so that
// they reach the program together, as from a fast typist.
void sendKeys(Display* display, const std::vector<KeyEvent>& events);

// True when every pixel of the window's contents is black.
bool windowIsBlack(Display* display, Window window);
// The same for a rectangle inside the window.
bool areaIsBlack(Display* display, Window window, int x, int y, int width, int height);

// A click of the left button at a window-relative point.
void clickAt(Display* display, Window window, int x, int y);

// Asks the window manager to close the window (_NET_CLOSE_WINDOW), the same
// request its title-bar button makes.
void requestClose(Display* display, Window window);

// Asks the window manager to resize the window.
void resizeWindow(Display* display, Window window, int width, int height);

}  // namespace testing_support
