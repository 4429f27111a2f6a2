// KDE Plasma's compositor for tests: kwin_wayland with its X11 windowed
// backend, nested in an Xvfb of the test's own like weston and sway
// (nested_compositor.h), on a session bus of its own. Input goes into its
// window there through XTest; what it knows of each window (title, app id,
// place, pid) and its close come through its scripting interface on that
// bus, as a KWin script sees them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nested_compositor.h"
#include "process.h"
#include "scratch_dir.h"

namespace testing_support {

// One window as a KWin script lists it.
struct KwinWindow {
    pid_t pid = 0;
    std::string caption;
    std::string desktopFileName;  // the Wayland app id; empty for an X client
    int x = 0;                    // the content's, in output coordinates
    int y = 0;
    int width = 0;
    int height = 0;
};

// The windows in the lines a listing script printed after `marker`.
std::vector<KwinWindow> parseKwinListing(const std::string& log, const std::string& marker);

// The installed kwin_wayland's major and minor version.
std::pair<int, int> installedKwinVersion();

class Kwin : public NestedCompositor {
public:
    struct Options {
        Clients clients = Clients::Native;
        // kwin's own layout (its kxkbrc), and the outer server's.
        std::string keymapLayout = "us";
    };

    explicit Kwin(const Options& options);
    ~Kwin() override;

    std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                          const std::function<bool()>& keepWaiting) override;
    // Native: the script's caption, size and desktop file name (the app id).
    // Xwayland: the X window's, class and all (KWin lower-cases the class).
    std::optional<WindowFacts> describeWindow(pid_t pid) override;
    // A script's closeWindow(): what KWin's own close (Alt+F4, the title
    // bar's button, the task manager's) does.
    void requestClose(const WindowPlace& place, pid_t pid) override;
    void killServer() override;

    // What kwin has written to its standard error so far (scripts' prints too).
    std::string log() const;

private:
    void waitUntilReady();
    // Loads and runs a KWin script, then unloads it; returns at once.
    void runScript(const std::string& body);
    std::vector<KwinWindow> windows();
    std::string gdbus(const std::vector<std::string>& arguments);
    Display* xwayland();

    ScratchDir runtime_;
    std::string busAddress_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> kwin_;
    std::string xauthority_;
    Display* xwayland_ = nullptr;
    int scripts_ = 0;
};

}  // namespace testing_support
