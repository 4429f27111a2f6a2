// A second Wayland desktop for tests: sway (wlroots) with its x11 backend,
// nested in an Xvfb of the test's own like weston (nested_compositor.h).
// Windows float, at the size they ask for, as on a stacking desktop; sway
// draws their title bars. `swaymsg -t get_tree` says where each window is,
// its title, size, app id and pid.
//
// sway refuses to run as root: under root it runs as `nobody`, in a
// runtime folder of that user's own.
#pragma once

#include <X11/Xlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "json.h"
#include "nested_compositor.h"
#include "process.h"

namespace testing_support {

class Sway : public NestedCompositor {
public:
    struct Options {
        Clients clients = Clients::Native;
        std::string keymapLayout = "us";
    };

    explicit Sway(const Options& options);
    ~Sway() override;

    std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                          const std::function<bool()>& keepWaiting) override;
    std::optional<WindowFacts> describeWindow(pid_t pid) override;
    // `swaymsg [pid=N] kill`: the close a user asks for with sway's own key.
    void requestClose(const WindowPlace& place, pid_t pid) override;
    void killServer() override;

    // What sway has written to its log so far.
    std::string log() const;

    // Runs a swaymsg command; its standard output.
    std::string swaymsg(const std::vector<std::string>& arguments);

private:
    void waitUntilReady();
    // The tree node of process `pid`'s window, if sway shows one.
    std::optional<Json> windowNode(pid_t pid);

    std::filesystem::path runtime_;
    std::string ipcSocket_;
    std::unique_ptr<Process> sway_;
};

}  // namespace testing_support
