// Watching the display connection that GLFW holds.
#include "display_connection.h"

#include <GLFW/glfw3.h>
// GLFW 3.4 picks Wayland or X11 at run time; 3.3 is built for one of them.
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
#define TOLLIVANE_GLFW_PICKS_PLATFORM 1
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#endif
#include <X11/Xlib.h>

#include <cstdlib>

#include "display_loss.h"

namespace {

const char* const X_DISPLAY = "X";
const char* const WAYLAND_DISPLAY = "Wayland";

int waylandConnection = -1;

// Xlib calls this on the main thread when the connection fails, and ends
// the process itself if it returns: say it once, in the program's words.
int onXConnectionLost(Display* /*display*/)
{
    reportDisplayLost(X_DISPLAY);
    std::_Exit(1);
}

}  // namespace

void watchDisplayConnection()
{
    // Also under Xwayland, where the compositor takes its X server with it.
    XSetIOErrorHandler(onXConnectionLost);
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
