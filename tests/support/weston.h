// A Wayland desktop for tests: weston with its x11 backend, nested in an
// Xvfb of the test's own, so that XTest input sent into weston's window
// reaches the focused Wayland client, and its pixels can be read back.
//
// Programs run as native Wayland clients (GLFW 3.4, as on Debian 13), or as
// X clients of the Xwayland that weston starts (GLFW 3.3, X11 only, as a
// Debian 12 user of a Wayland session gets).
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"
#include "process.h"
#include "scratch_dir.h"
#include "x_server.h"

namespace testing_support {

// A surface that weston's scene graph lists as a top-level window.
struct Toplevel {
    std::string role;  // "xdg_toplevel" for a native client
    pid_t pid = 0;     // the client's (Xwayland's, for an X client)
    std::string title;
    int x = 0;  // where weston shows it, in output coordinates
    int y = 0;
    int width = 0;  // of its buffer; 0 when weston does not say
    int height = 0;
};

// The top-level windows in the text of `weston-debug scene-graph`.
std::vector<Toplevel> parseSceneGraph(const std::string& text);

class Weston : public Desktop {
public:
    enum class Clients { Native, Xwayland };
    struct Options {
        Clients clients = Clients::Native;
        std::string keymapLayout = "us";  // weston's own keymap, as a user sets it
    };

    explicit Weston(const Options& options);
    ~Weston() override;

    Display* connection() const override { return outer_.connection(); }
    Environment clientEnvironment() const override;
    std::string sanitizerOptions() const override;
    std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                          const std::function<bool()>& keepWaiting) override;
    void focus(const WindowPlace& place) override;
    // Native: the scene graph's title and buffer size, with no app id (the
    // scene graph shows none). Xwayland: the X window's, class and all.
    std::optional<WindowFacts> describeWindow(pid_t pid) override;
    // The close button of the title bar above the content.
    void requestClose(const WindowPlace& place, pid_t pid) override;
    void killServer() override;
    bool nativeWayland() const override { return clients_ == Clients::Native; }

    Clients clients() const { return clients_; }
    int majorVersion() const { return majorVersion_; }

    // The top-level windows in weston's scene graph now.
    std::vector<Toplevel> toplevels();

    // Clicks the close button in the title bar above the content: the
    // client's own decorations on a native client (libdecor), weston's
    // frame on an X client.
    void clickCloseButton(const WindowPlace& place);

    // What weston has written to its log so far.
    std::string log() const;

private:
    void waitUntilReady();
    Display* xwayland();
    std::optional<WindowPlace> findXwaylandWindow(pid_t pid, milliseconds timeout,
                                                  const std::function<bool()>& keepWaiting);

    Clients clients_;
    int majorVersion_ = 0;
    XServer outer_;
    ScratchDir runtime_;
    std::string socket_ = "tollivane-test-wayland";
    std::unique_ptr<Process> weston_;
    Window output_ = 0;  // weston's window on the outer server
    std::string xwaylandDisplay_;
    Display* xwayland_ = nullptr;
};

// How the program joins a Wayland session with the GLFW it is built with:
// natively where GLFW was built for Wayland (its version string says so).
Weston::Clients waylandClientsOfThisGlfw();

// The version of weston on PATH, from `weston --version`.
int westonMajorVersion();

}  // namespace testing_support
