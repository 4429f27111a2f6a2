// Starting and stopping Xvfb and openbox for the tests.
#include "x_server.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "x_window.h"

namespace testing_support {

namespace {

// Windows of other clients come and go while the tests look at them, so a
// request about one that has just gone is no reason to end the test
// process, which is what Xlib's default handler does.
int tolerateVanishedWindows(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable ||
        error->error_code == BadMatch) {
        return 0;
    }
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error in the test harness: %s (request %d)\n", text,
                 error->request_code);
    return 0;
}

// Xvfb picks a free display itself and writes its number to this pipe.
std::string readDisplayNumber(int fd, milliseconds timeout)
{
    std::string text;
    const auto deadline = Clock::now() + timeout;
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.find('\n') == std::string::npos) {
        throw std::runtime_error("Xvfb did not report a display number");
    }
    return ":" + text.substr(0, text.find('\n'));
}

}  // namespace

XServer::XServer(WindowManager windowManager, Glx glx)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    ProcessOptions options;
    // The flags every Xvfb here shares are scripts/xvfb's; this one adds
    // -wr: a white root, which a window shows until its first frame is
    // presented, so a program that never presents cannot pass for black.
    // (A frame presented without a clear is black all the same, Mesa's
    // buffers starting zeroed; the GL tests check the clear itself.)
    options.argv = {TOLLIVANE_XVFB, std::to_string(fds[1]), "-wr"};
    if (glx == Glx::Missing) {
        options.argv.insert(options.argv.end(), {"-extension", "GLX"});
    }
    options.inheritFd = fds[1];  // the only descriptor of ours that Xvfb keeps
    options.out = options.err = Stream::Discarded;
    server_ = std::make_unique<Process>(options);
    close(fds[1]);
    try {
        displayName_ = readDisplayNumber(fds[0], milliseconds(10000));
    } catch (...) {
        close(fds[0]);
        throw;
    }
    close(fds[0]);

    XSetErrorHandler(tolerateVanishedWindows);
    display_ = XOpenDisplay(displayName_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to " + displayName_);
    }
    if (windowManager == WindowManager::Openbox) {
        ProcessOptions wm;
        wm.argv = {"openbox", "--sm-disable"};
        wm.setEnv = {{"DISPLAY", displayName_}};
        wm.out = wm.err = Stream::Discarded;
        windowManager_ = std::make_unique<Process>(wm);
        waitForWindowManager();
    }
}

XServer::~XServer()
{
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    if (windowManager_) {
        windowManager_->signal(SIGTERM);
        windowManager_->waitForExit(milliseconds(2000));
    }
    if (server_) {
        server_->signal(SIGTERM);
        server_->waitForExit(milliseconds(2000));
    }
}

namespace {

bool announcesItself(Display* display)
{
    return numberProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK",
                          XA_WINDOW)
        .has_value();
}

// Maps a small window and waits until the window manager has reparented it
// into a frame and shown it; the window is destroyed again either way.
bool probeIsManaged(Display* display, Clock::time_point deadline)
{
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 32, 32, 0, 0, 0);
    XStoreName(display, probe, "window manager probe");
    XMapWindow(display, probe);
    XSync(display, False);
    bool managed = false;
    while (!managed && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
        XWindowAttributes attributes{};
        const auto tree = queryTree(display, probe);
        managed = tree && tree->parent != root &&
                  XGetWindowAttributes(display, probe, &attributes) &&
                  attributes.map_state == IsViewable;
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return managed;
}

}  // namespace

// Announcing itself is not enough: on a fresh machine openbox sets
// _NET_SUPPORTING_WM_CHECK and then spends seconds building its font cache,
// and a window created meanwhile may never be managed (GLFW then spins in
// glfwCreateWindow). So a probe window of our own must be reparented into a
// frame and shown before any test may start a program.
void XServer::waitForWindowManager()
{
    constexpr milliseconds READY_TIMEOUT(60000);
    const auto deadline = Clock::now() + READY_TIMEOUT;
    while (!announcesItself(display_)) {
        if (Clock::now() >= deadline) {
            throw std::runtime_error("openbox did not start within 60 s");
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    // A window mapped while openbox is still busy can stay unmanaged for
    // good, so a probe that is not taken in within a while is replaced.
    bool managed = false;
    while (!managed && Clock::now() < deadline) {
        managed = probeIsManaged(display_, std::min(deadline, Clock::now() + milliseconds(2000)));
    }
    if (!managed) {
        throw std::runtime_error(
            "openbox did not manage a window within 60 s (still building its font cache?); "
            "a program started now would never get its window mapped");
    }
}

void XServer::setKeyboardLayout(const std::string& layout)
{
    ProcessOptions options;
    options.argv = {"setxkbmap", "-display", displayName_, layout};
    runToEnd(options, milliseconds(10000));
    XSync(display_, False);
}

void XServer::killServer()
{
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    server_->signal(SIGKILL);
    server_->waitForExit(milliseconds(5000));
    const std::string number = displayName_.substr(1);
    std::error_code ignored;
    std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
    std::filesystem::remove("/tmp/.X" + number + "-lock", ignored);
}

std::optional<WindowFacts> XServer::describeWindow(pid_t pid)
{
    return describeXWindow(display_, pid);
}

void XServer::requestClose(const WindowPlace& place, pid_t /*pid*/)
{
    testing_support::requestClose(display_, place.base);
}

Environment XServer::clientEnvironment() const
{
    return {{"DISPLAY", displayName_}};
}

std::optional<WindowPlace> XServer::findWindow(pid_t pid, milliseconds timeout,
                                               const std::function<bool()>& keepWaiting)
{
    const auto window = waitForWindow(display_, pid, timeout, keepWaiting);
    if (!window) {
        return std::nullopt;
    }
    const Size size = windowSize(display_, *window);
    return WindowPlace{*window, 0, 0, size.width, size.height, true};
}

void XServer::focus(const WindowPlace& place)
{
    focusWindow(display_, place.base);
}

}  // namespace testing_support
