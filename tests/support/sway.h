// A second Wayland desktop for tests: sway (wlroots) with its x11 backend,
// nested in an Xvfb of the test's own like weston (nested_compositor.h).
// Windows float, at the size they ask for, as on a stacking desktop; sway
// draws their title bars. `swaymsg -t get_tree` says where each window is,
// its title, size, app id and pid.
//
// sway refuses to run as root: under root it runs as `nobody`, in a
// runtime folder of that user's own. It runs in namespaces of its own
// where it can (sway.cpp says why), and its programs with it.
#pragma once

#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nested_compositor.h"
#include "process.h"

namespace testing_support {

// A folder removed with all it holds when this goes, even when the object
// it belongs to never finished starting.
struct OwnedFolder {
    explicit OwnedFolder(std::filesystem::path folder) : path(std::move(folder)) {}
    ~OwnedFolder();
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;

    std::filesystem::path path;
};

class Sway : public NestedCompositor {
public:
    struct Options {
        Clients clients = Clients::Native;
        std::string keymapLayout = "us";
    };

    explicit Sway(const Options& options);
    ~Sway() override;

    // The last display sway's Xwayland tries, counting from :0.
    static constexpr int LAST_XWAYLAND_DISPLAY = 32;
    // Whether sway's Xwayland would find a display now: always in sway's
    // own namespaces; outside them (a user without user namespaces) only
    // while one of :0 to :32 is free on the machine.
    static bool xwaylandFindsADisplay(Clients clients);

    std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                          const std::function<bool()>& keepWaiting) override;
    std::optional<WindowFacts> describeWindow(pid_t pid) override;
    // `swaymsg [pid=N] kill`: the close a user asks for with sway's own key.
    void requestClose(const WindowPlace& place, pid_t pid) override;
    void killServer() override;
    // nsenter into sway's namespaces, where it has them.
    std::vector<std::string> launchPrefix(const std::string& workingDirectory) const override;

    // What sway has written to its log so far.
    std::string log() const;

    // Runs a swaymsg command; its standard output.
    std::string swaymsg(const std::vector<std::string>& arguments);

private:
    void waitUntilReady();
    // The tree node of process `pid`'s window, if sway shows one.
    std::optional<nlohmann::json> windowNode(pid_t pid);

    bool isolated_;
    // sway's runtime folder as the tests see it, and as sway and its
    // programs do (in its namespaces: a path its user can reach).
    OwnedFolder runtime_;
    std::filesystem::path inside_;
    std::string ipcSocket_;
    std::unique_ptr<Process> sway_;
};

}  // namespace testing_support
