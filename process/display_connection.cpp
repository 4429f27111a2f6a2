// Watching the display connection that GLFW holds.
#include "display_connection.h"

#include <GLFW/glfw3.h>
// GLFW 3.4 picks Wayland or X11 at run time; 3.3 is built for one of them.
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
#define TOLLIVANE_GLFW_PICKS_PLATFORM 1
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#endif
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>

#include "display_loss.h"

namespace {

const char* const X_DISPLAY = "X";
const char* const WAYLAND_DISPLAY = "Wayland";

int waylandConnection = -1;
XErrorHandler xlibErrorHandler = nullptr;

// Xlib calls this on the main thread when the connection fails, and ends
// the process itself if it returns: say it once, in the program's words.
int onXConnectionLost(Display* /*display*/)
{
    reportDisplayLost(X_DISPLAY);
    std::_Exit(1);
}

// A server on its way out (Xwayland whose compositor has gone) may first
// destroy the window under a request in flight: that error is the loss
// too. Any other error stays Xlib's own, which reports it and exits.
int onXError(Display* display, XErrorEvent* error)
{
    constexpr std::chrono::milliseconds SERVER_GOING(500);
    if (connectionHungUp(ConnectionNumber(display), SERVER_GOING)) {
        onXConnectionLost(display);
    }
    return xlibErrorHandler(display, error);
}

}  // namespace

void watchDisplayConnection()
{
    // Also under Xwayland, where the compositor takes its X server with it.
    XSetIOErrorHandler(onXConnectionLost);
    // A request written after the server has gone raises SIGPIPE before
    // Xlib sees the loss; the context's display tells which connection.
    if (Display* x = glXGetCurrentDisplay(); x != nullptr) {
        treatBrokenPipeOnAsDisplayLoss(ConnectionNumber(x), X_DISPLAY);
    }
    // Set once the window is up: GLFW 3.3 puts Xlib's default back after
    // each of its own uses of the error handler, all of them at startup.
    xlibErrorHandler = XSetErrorHandler(onXError);
#ifdef TOLLIVANE_GLFW_PICKS_PLATFORM
    if (glfwGetPlatform() == GLFW_PLATFORM_WAYLAND) {
        // Once libwayland has failed with events still queued, GLFW's poll
        // loops for good without returning, so the watch cannot wait for
        // the frame loop: it runs beside it.
        waylandConnection = wl_display_get_fd(glfwGetWaylandDisplay());
        endProcessWhenHungUp(waylandConnection, WAYLAND_DISPLAY);
    }
#endif
}

bool displayConnectionLost()
{
    if (waylandConnection >= 0 && connectionHungUp(waylandConnection)) {
        reportDisplayLost(WAYLAND_DISPLAY);
        return true;
    }
    return false;
}
