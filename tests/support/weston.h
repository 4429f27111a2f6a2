// A Wayland desktop for tests: weston with its x11 backend, nested in an
// Xvfb of the test's own (see nested_compositor.h).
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

#include "nested_compositor.h"
#include "process.h"
#include "scratch_dir.h"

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
    std::string appId;  // empty when the client set none
};

// The top-level windows in the text of `weston-debug scene-graph`.
std::vector<Toplevel> parseSceneGraph(const std::string& text);

class Weston : public NestedCompositor {
public:
    struct Options {
        Clients clients = Clients::Native;
        std::string keymapLayout = "us";  // weston's own keymap, as a user sets it
    };

    explicit Weston(const Options& options);
    ~Weston() override;

    std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                          const std::function<bool()>& keepWaiting) override;
    // Native: the scene graph's title, buffer size and app id. Xwayland: the
    // X window's, class and all.
    std::optional<WindowFacts> describeWindow(pid_t pid) override;
    // The close button of the title bar above the content.
    void requestClose(const WindowPlace& place, pid_t pid) override;
    void killServer() override;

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

    ScratchDir runtime_;
    std::unique_ptr<Process> weston_;
    Display* xwayland_ = nullptr;
};

}  // namespace testing_support
