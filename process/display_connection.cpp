// Watching the display connection that GLFW holds. Xlib and libwayland are
// reached through the copies GLFW and the GL libraries have loaded, never
// linked: an X11 session then maps no libwayland at all, and start-up looks
// up no symbol it does not need.
#include "display_connection.h"

#include <dlfcn.h>

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>

#include "display_loss.h"

// Weak, and not linked: bound at start-up to the Xlib that the GL libraries
// bring (and to GLFW's own X11 access), or null where there is none, at the
// cost of one symbol each rather than a library opened by name.
#pragma weak XSetIOErrorHandler
#pragma weak XSetErrorHandler
extern "C" Display* glfwGetX11Display();
#pragma weak glfwGetX11Display

// GLFW's Wayland access and libwayland's descriptor, declared here as GLFW's
// and libwayland's headers do: only the connection's descriptor is wanted,
// so the build needs neither library's development files.
struct wl_display;
extern "C" wl_display* glfwGetWaylandDisplay();
#pragma weak glfwGetWaylandDisplay
using WaylandFdOf = int (*)(wl_display*);

namespace {

const char* const X_DISPLAY = "X";
const char* const WAYLAND_DISPLAY = "Wayland";

int waylandConnection = -1;
int xConnection = -1;
XErrorHandler xlibErrorHandler = nullptr;

#if TOLLIVANE_GLFW_PICKS_PLATFORM
// A function of the libwayland-client that GLFW loaded for itself alone
// (RTLD_LOCAL), or nothing: RTLD_NOLOAD never loads it where it is not.
template <typename Function> Function waylandFunction(const char* name)
{
    void* handle = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    // POSIX guarantees a function's address survives this cast.
    auto function = reinterpret_cast<Function>(dlsym(handle, name));
    // Still loaded by GLFW: this only undoes our count.
    dlclose(handle);
    return function;
}
#endif

bool xConnectionLostHandlerSet = false;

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

// Process-wide in Xlib, so set once Xlib is in the process, whichever
// connection it makes later.
void setXConnectionLostHandler()
{
    if (xConnectionLostHandlerSet) {
        return;
    }
    if (&XSetIOErrorHandler != nullptr) {
        XSetIOErrorHandler(onXConnectionLost);
        xConnectionLostHandlerSet = true;
    }
}

}  // namespace

void watchDisplayFromStart()
{
    setXConnectionLostHandler();
    // A write to a server that has gone raises SIGPIPE before Xlib sees
    // the loss, at start-up too, before the connection is known.
    treatBrokenPipeOnAsDisplayLoss(-1, X_DISPLAY);
    treatCrashOnAsDisplayLoss();
    endProcessWhenADisplaySocketHangsUpAtStartUp();
}

void watchDisplayOnceConnected()
{
    // From here the connection's own watch does the work.
    stopWatchingDisplaySocketsAtStartUp();
#if TOLLIVANE_GLFW_PICKS_PLATFORM
    if (glfwGetPlatform() == GLFW_PLATFORM_WAYLAND) {
        auto* fdOf = waylandFunction<WaylandFdOf>("wl_display_get_fd");
        if (fdOf == nullptr || &glfwGetWaylandDisplay == nullptr) {
            return;
        }
        // Once libwayland has failed with events still queued, GLFW's poll
        // loops for good without returning, and its window creation and
        // termination can too: the watch cannot wait for the main thread,
        // it runs beside it, from before the window.
        waylandConnection = fdOf(glfwGetWaylandDisplay());
        treatBrokenPipeOnAsDisplayLoss(waylandConnection, WAYLAND_DISPLAY);
        endProcessWhenHungUp(waylandConnection, WAYLAND_DISPLAY);
        return;
    }
    if (glfwGetPlatform() != GLFW_PLATFORM_X11) {
        return;
    }
#endif
    // A GLFW built for Wayland alone has none.
    Display* x = &glfwGetX11Display != nullptr ? glfwGetX11Display() : nullptr;
    if (x == nullptr) {
        return;
    }
    // Also under Xwayland, where the compositor takes its X server with it.
    // Unless set already: for a Xlib that GLFW loaded only now.
    setXConnectionLostHandler();
    xConnection = ConnectionNumber(x);
    treatBrokenPipeOnAsDisplayLoss(xConnection, X_DISPLAY);
    // Xlib sees the loss only when it next reads or writes; with the main
    // thread blocked on a standard output nobody drains, that is never.
    endProcessOnHangupSignal(xConnection, X_DISPLAY);
}

void watchDisplayConnection()
{
    // Set once the window is up: GLFW 3.3 puts Xlib's default back after
    // each of its own uses of the error handler, all of them at startup.
    if (xConnection < 0) {
        return;
    }
    if (&XSetErrorHandler != nullptr) {
        xlibErrorHandler = XSetErrorHandler(onXError);
    }
}

void stopWatchingDisplay()
{
    if (xConnection >= 0) {
        stopHangupSignal(xConnection);
    }
}

bool displayConnectionGone()
{
    const int connection = waylandConnection >= 0 ? waylandConnection : xConnection;
    return connection >= 0 && connectionHungUp(connection);
}

bool displayConnectionLost()
{
    if (waylandConnection >= 0 && connectionHungUp(waylandConnection)) {
        reportDisplayLost(WAYLAND_DISPLAY);
        return true;
    }
    return false;
}
