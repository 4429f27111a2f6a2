// What the tests' Wayland desktops share: a compositor with its x11 backend,
// nested in an Xvfb of the test's own. Its window there is the output, XTest
// input sent into it reaches the focused client, and its pixels can be read
// back. Programs join it natively or through its Xwayland.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <optional>
#include <string>

#include "desktop.h"
#include "x_server.h"

namespace testing_support {

class NestedCompositor : public Desktop {
public:
    enum class Clients { Native, Xwayland };

    Display* connection() const override { return outer_.connection(); }
    // The variables a Wayland session gives its programs.
    Environment clientEnvironment() const override;
    std::string sanitizerOptions() const override;
    // A click in the middle of the content, as a user gives before typing:
    // near the edges, a frame's resize handles would take it.
    void focus(const WindowPlace& place) override;
    bool nativeWayland() const override { return clients_ == Clients::Native; }

    Clients clients() const { return clients_; }

protected:
    // The outer server's keymap is the layout's: XTest sends keysyms through
    // it, and the compositors read the key codes with their own.
    NestedCompositor(Clients clients, const std::string& keymapLayout);

    // The output's size, the compositor's window on the outer server.
    static constexpr int OUTPUT_WIDTH = 1200;
    static constexpr int OUTPUT_HEIGHT = 900;
    static constexpr milliseconds READY_TIMEOUT{30000};
    static constexpr milliseconds TOOL_TIMEOUT{10000};

    // The compositor's window on the outer server, once it is shown; 0
    // before.
    Window shownOutput() const;

    Clients clients_;
    XServer outer_;
    Window output_ = 0;
    // Set by the compositor once it is up: where its clients find it.
    std::string runtimeFolder_;
    std::string socket_;
    std::string xwaylandDisplay_;
};

// The Xwayland that process `parent` started, once it runs: its display,
// and the authority file its clients need (empty when it takes none).
struct XwaylandServer {
    std::string display;
    std::string authority;
};
std::optional<XwaylandServer> xwaylandStartedBy(pid_t parent);

// How the program joins a Wayland session with the GLFW it is built with:
// natively where GLFW was built for Wayland (its version string says so).
NestedCompositor::Clients waylandClientsOfThisGlfw();

}  // namespace testing_support
