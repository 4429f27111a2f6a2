// Starting and stopping Xvfb and openbox for the tests.
#include "x_server.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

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

XServer::XServer(WindowManager windowManager)
{
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    ProcessOptions options;
    // -wr: a white root, so a window that never draws cannot pass for black.
    options.argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                    "-screen",   "0",          "1280x1024x24",
                    "-nolisten", "tcp",        "-noreset",
                    "-wr"};
    options.inheritFd = fds[1];
    options.discardOutput = true;
    server_ = std::make_unique<Process>(options);
    close(fds[1]);
    try {
        displayName_ = readDisplayNumber(fds[0], milliseconds(10000));
    } catch (...) {
        close(fds[0]);
        throw;
    }
    close(fds[0]);

    display_ = XOpenDisplay(displayName_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to " + displayName_);
    }
    if (windowManager == WindowManager::Openbox) {
        ProcessOptions wm;
        wm.argv = {"openbox", "--sm-disable"};
        wm.setEnv = {{"DISPLAY", displayName_}};
        wm.discardOutput = true;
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

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root.
void XServer::waitForWindowManager()
{
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = Clock::now() + milliseconds(10000);
    while (Clock::now() < deadline) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status =
            XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &remaining, &data);
        if (data != nullptr) {
            XFree(data);
        }
        if (status == Success && count == 1) {
            return;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    throw std::runtime_error("openbox did not start");
}

void XServer::setKeyboardLayout(const std::string& layout)
{
    ProcessOptions options;
    options.argv = {"setxkbmap", "-display", displayName_, layout};
    options.discardOutput = true;
    Process setxkbmap(options);
    const auto status = setxkbmap.waitForExit(milliseconds(10000));
    if (!status || *status != 0) {
        throw std::runtime_error("setxkbmap " + layout + " failed");
    }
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
}

}  // namespace testing_support
