// Starting and stopping Xvfb and openbox for the tests.
#include "x_server.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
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

// Xvfb writes its display number to this pipe once it listens; it ends,
// and the pipe with it, when it cannot take the number.
std::optional<std::string> readDisplayNumber(int fd, milliseconds timeout)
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
        return std::nullopt;
    }
    return ":" + text.substr(0, text.find('\n'));
}

// The tests' servers take display numbers far above those a compositor's
// Xwayland tries (wlroots only :0 to :32, others counting up from :0), and
// claim each with its lock file as X servers do (Xvfb -displayfd writes
// none), so that no Xwayland takes the same number and replaces its socket.
constexpr int FIRST_DISPLAY = 100;
constexpr int DISPLAY_COUNT = 900;

std::string lockPath(int number)
{
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

// An X lock file's content: the holder's pid, as ten characters and a newline.
bool writeLock(const std::string& path, pid_t holder, bool replace)
{
    const std::string temporary = path + "." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
        return false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
    const bool written = write(fd, text, 11) == 11;
    close(fd);
    // link() fails if someone holds the lock; rename() replaces our own.
    const bool placed = written && (replace ? rename(temporary.c_str(), path.c_str()) == 0
                                            : link(temporary.c_str(), path.c_str()) == 0);
    unlink(temporary.c_str());
    return placed;
}

// A lock whose holder has gone is nobody's: X servers take it over too.
void removeIfStale(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return;
    }
    int holder = 0;
    const bool read = std::fscanf(file, "%d", &holder) == 1;
    std::fclose(file);
    if (read && holder > 0 && kill(holder, 0) != 0 && errno == ESRCH) {
        unlink(path.c_str());
    }
}

}  // namespace

XServer::XServer(WindowManager windowManager, Glx glx)
{
    // Where to start looking differs from process to process, so that
    // suites side by side seldom try the same numbers.
    const int start = static_cast<int>((getpid() * 7919L + time(nullptr)) % DISPLAY_COUNT);
    for (int tried = 0; tried < DISPLAY_COUNT && displayName_.empty(); ++tried) {
        const int number = FIRST_DISPLAY + (start + tried) % DISPLAY_COUNT;
        removeIfStale(lockPath(number));
        if (!writeLock(lockPath(number), getpid(), false)) {
            continue;
        }
        startServer(number, glx);
        if (displayName_.empty()) {
            server_.reset();
            unlink(lockPath(number).c_str());
        } else {
            writeLock(lockPath(number), server_->pid(), true);
            lockNumber_ = number;
        }
    }
    if (displayName_.empty()) {
        throw std::runtime_error("Xvfb found no free display from :" +
                                 std::to_string(FIRST_DISPLAY));
    }

    try {
        XSetErrorHandler(tolerateVanishedWindows);
        display_ = openConnection(displayName_);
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
    } catch (...) {
        // No destructor runs for a server that never finished starting.
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        windowManager_.reset();
        server_.reset();
        unlink(lockPath(lockNumber_).c_str());
        throw;
    }
}

// Xvfb on display `number`; displayName_ set once it listens there, left
// empty when it could not (a server that writes no lock holds the number).
void XServer::startServer(int number, Glx glx)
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
    options.argv = {TOLLIVANE_XVFB, std::to_string(fds[1]), ":" + std::to_string(number), "-wr"};
    if (glx == Glx::Missing) {
        options.argv.insert(options.argv.end(), {"-extension", "GLX"});
    }
    options.inheritFd = fds[1];  // the only descriptor of ours that Xvfb keeps
    options.out = options.err = Stream::Discarded;
    server_ = std::make_unique<Process>(options);
    close(fds[1]);
    const auto name = readDisplayNumber(fds[0], milliseconds(10000));
    close(fds[0]);
    if (name) {
        displayName_ = *name;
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
    if (lockNumber_ >= 0) {
        unlink(lockPath(lockNumber_).c_str());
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
    std::filesystem::remove(lockPath(lockNumber_), ignored);
    lockNumber_ = -1;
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
