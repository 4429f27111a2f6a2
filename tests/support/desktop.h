// What an end-to-end test needs of a desktop, whichever kind it is: an X
// server with a window manager, a Wayland compositor nested in one, or a
// headless one. By default input goes in through XTest on an X server of
// the tests' own, and pixels are read back from it; a desktop without one
// gives input and pixels its own way.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "session.h"

namespace testing_support {

// Where a program's window content shows on the tests' X server: an X
// window there, and the content's rectangle inside it.
struct WindowPlace {
    Window base = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The content is the whole of `base`, at whatever size it has now.
    bool wholeWindow = false;
};

// What the desktop itself reports of a program's window: what a dock, a
// task switcher or a window list shows.
struct WindowFacts {
    std::string title;
    int width = 0;
    int height = 0;
    // The application id (Wayland's app_id, X11's class), and X11's
    // instance, where the desktop tells them.
    std::optional<std::string> appId;
    std::optional<std::string> instance;
};

struct Point {
    int x;
    int y;
};

struct KeyEvent {
    unsigned long keysym;
    bool down;
};

class Desktop {
public:
    Desktop() = default;
    virtual ~Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The X connection that input goes through and pixels come from.
    virtual Display* connection() const = 0;

    // What a program started on this desktop finds in its environment, as
    // a desktop session gives it (on top of the private session).
    virtual Environment clientEnvironment() const = 0;

    // Sanitizer options a program built with them needs on this desktop,
    // on top of the tests' own; none by default.
    virtual std::string sanitizerOptions() const { return {}; }

    // The shown window that process `pid` made, found by the process alone
    // (a wrong title is for the test that reads it to say), while
    // `keepWaiting` holds.
    virtual std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                                  const std::function<bool()>& keepWaiting) = 0;

    // Gives the window keyboard focus, as a user does before typing.
    virtual void focus(const WindowPlace& place) = 0;

    // The facts of process `pid`'s shown window, or nothing if it has none.
    virtual std::optional<WindowFacts> describeWindow(pid_t pid) = 0;

    // Asks the window to close as this desktop's users do: the window
    // manager's close, the title bar's button, the compositor's kill.
    virtual void requestClose(const WindowPlace& place, pid_t pid) = 0;

    // The display server dies at once: the X server, or the compositor
    // (with the Xwayland it started).
    virtual void killServer() = 0;

    // Key events, by keysym on the desktop's layout, sent in one batch with
    // no round trip in between, so that they reach the program together.
    virtual void sendKeys(const std::vector<KeyEvent>& events);

    // The pointer through every point in turn, in one batch; the points are
    // in the coordinates of `place.base`, where the content is at place.x,
    // place.y.
    virtual void movePointerThrough(const WindowPlace& place, const std::vector<Point>& points);

    // Whether the content shows black now: a frame has been presented and
    // nothing else drawn. Nothing where the tests cannot see the desktop's
    // pixels.
    virtual std::optional<bool> showsBlack(const WindowPlace& place);

    // A desktop that reads a client's window from the client's own side:
    // the lines of its standard error that are that trace, set aside from
    // the program's own (none by default), and each program started and
    // ended on it, whose trace it then reads.
    virtual std::function<bool(const std::string&)> clientTrace() const { return {}; }
    virtual void clientStarted(Process& /*client*/) {}
    virtual void clientEnded(pid_t /*pid*/) {}

    // The command a program is started through to reach this desktop, with
    // `workingDirectory` as its own; none where it runs as it is.
    virtual std::vector<std::string> launchPrefix(const std::string& /*workingDirectory*/) const
    {
        return {};
    }
    // Whether programs join it as native Wayland clients.
    virtual bool nativeWayland() const { return false; }
};

}  // namespace testing_support
