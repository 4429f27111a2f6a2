// GNOME's compositor for tests: mutter, headless with one virtual monitor,
// on a session bus of its own with PipeWire beside it. It has no X server
// of the tests' to take input from: input goes in through its
// RemoteDesktop D-Bus interface (support/mutter_input.py keeps the session
// open), and its layout comes from org.freedesktop.locale1 on a private
// system bus (support/locale1_standin.py). Without GNOME Shell it lists no
// windows: an X client's are read from its Xwayland, a native client's from
// the client's own side (libwayland's trace of what it asked for), placed
// where mutter puts a first window, in the middle of the monitor. Its
// pixels reach the tests only for an X client.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"
#include "nested_compositor.h"
#include "process.h"
#include "scratch_dir.h"

namespace testing_support {

// The evdev key code of the key that gives `keysym` in `layout` (unshifted
// where a key does), as mutter reads key codes; nothing when no key does.
std::optional<unsigned> evdevKeyFor(const std::string& layout, unsigned long keysym);

// What a native client's own trace (libwayland's WAYLAND_DEBUG lines) says
// of its window: what it asked for, and whether it has shown a frame.
struct TracedWindow {
    bool shown = false;  // a frame drawn after the first configure was acked
    std::string title;
    std::string appId;
    int width = 0;  // the content's, its EGL buffers' size
    int height = 0;
    // The window geometry it set (title bar included), if any.
    std::optional<std::array<int, 4>> geometry;
};
TracedWindow parseWaylandTrace(const std::string& trace);

// Whether a line of standard error is one of libwayland's debug trace.
bool isWaylandTraceLine(const std::string& line);

class Mutter : public Desktop {
public:
    using Clients = NestedCompositor::Clients;
    struct Options {
        Clients clients = Clients::Native;
        std::string keymapLayout = "us";
    };

    explicit Mutter(const Options& options);
    ~Mutter() override;

    // Xwayland's, for an X client's facts and pixels; none natively.
    Display* connection() const override { return xwayland_; }
    Environment clientEnvironment() const override;
    std::string sanitizerOptions() const override;
    std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                          const std::function<bool()>& keepWaiting) override;
    // mutter focuses a new window itself; a click in the middle as well.
    void focus(const WindowPlace& place) override;
    std::optional<WindowFacts> describeWindow(pid_t pid) override;
    // Alt+F4, mutter's own close.
    void requestClose(const WindowPlace& place, pid_t pid) override;
    void killServer() override;
    // Points in the monitor's coordinates.
    void sendKeys(const std::vector<KeyEvent>& events) override;
    void movePointerThrough(const WindowPlace& place, const std::vector<Point>& points) override;
    std::optional<bool> showsBlack(const WindowPlace& place) override;
    bool nativeWayland() const override { return clients_ == Clients::Native; }
    std::function<bool(const std::string&)> clientTrace() const override;
    void clientStarted(Process& client) override { clientsByPid_[client.pid()] = &client; }
    void clientEnded(pid_t pid) override { clientsByPid_.erase(pid); }

    // A click of the left button at (x, y) on the monitor.
    void click(int x, int y);

    // What mutter has written to its log so far.
    std::string log() const;

    static constexpr int MONITOR_WIDTH = 1280;
    static constexpr int MONITOR_HEIGHT = 1024;

private:
    void startInput();
    // Sends one batch of commands to the input process and waits for its
    // answer.
    void command(const std::string& batch);

    Clients clients_;
    std::string layout_;
    ScratchDir runtime_;
    std::string socket_;
    std::string busAddress_;
    std::string systemBusAddress_;
    XwaylandServer xwaylandServer_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> systemBus_;
    std::unique_ptr<Process> locale_;
    std::unique_ptr<Process> pipewire_;
    std::unique_ptr<Process> mutter_;
    std::unique_ptr<Process> input_;
    int commands_ = -1;
    std::size_t answers_ = 0;
    Display* xwayland_ = nullptr;
    std::map<pid_t, Process*> clientsByPid_;
};

}  // namespace testing_support
