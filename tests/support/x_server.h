// A private X server for tests: Xvfb on a free display of a range no
// compositor's Xwayland uses, optionally with the
// openbox window manager, and the test's own Xlib connection to it. As a
// desktop, its programs are X11 clients of it.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "desktop.h"
#include "process.h"

namespace testing_support {

class XServer : public Desktop {
public:
    enum class WindowManager { Absent, Openbox };
    enum class Glx { Available, Missing };  // Missing: no OpenGL for clients

    explicit XServer(WindowManager windowManager, Glx glx = Glx::Available);
    ~XServer() override;

    // ":N", for DISPLAY.
    const std::string& displayName() const { return displayName_; }
    Display* connection() const override { return display_; }

    Environment clientEnvironment() const override;
    std::optional<WindowPlace> findWindow(pid_t pid, milliseconds timeout,
                                          const std::function<bool()>& keepWaiting) override;
    void focus(const WindowPlace& place) override;
    std::optional<WindowFacts> describeWindow(pid_t pid) override;
    // The window manager's close request, as its title-bar button sends.
    void requestClose(const WindowPlace& place, pid_t pid) override;

    // Runs setxkbmap on this server (the server keeps it: it runs -noreset).
    void setKeyboardLayout(const std::string& layout);

    // Drops the test's connection, then kills the server outright, and
    // removes the socket and lock file it had no chance to.
    void killServer() override;

private:
    void startServer(int number, Glx glx);
    void waitForWindowManager();

    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> windowManager_;
    std::string displayName_;
    int lockNumber_ = -1;  // the display whose lock file is ours
    Display* display_ = nullptr;
};

}  // namespace testing_support
