// The parts the nested compositors share.
#include "nested_compositor.h"

#include <GLFW/glfw3.h>

#include "x_window.h"

namespace testing_support {

NestedCompositor::Clients waylandClientsOfThisGlfw()
{
    const std::string version = glfwGetVersionString();
    return version.find("Wayland") != std::string::npos ? NestedCompositor::Clients::Native
                                                        : NestedCompositor::Clients::Xwayland;
}

NestedCompositor::NestedCompositor(Clients clients, const std::string& keymapLayout)
    : clients_(clients), outer_(XServer::WindowManager::Absent)
{
    outer_.setKeyboardLayout(keymapLayout);
}

Environment NestedCompositor::clientEnvironment() const
{
    // Software GL without asking for a GPU first: with none, Mesa 26's EGL
    // prints nine lines on standard error for each client of a pixman
    // compositor (no render node to open, no Vulkan for zink) before it
    // falls back to llvmpipe, the renderer this variable picks at once.
    // libdecor's gtk plugin, the one GNOME's packages bring, looks for the
    // accessibility bus of a desktop session, which the tests' session
    // lacks, and says so on standard error unless told not to look.
    Environment environment = {{"WAYLAND_DISPLAY", socket_},
                               {"XDG_SESSION_TYPE", "wayland"},
                               {"XDG_RUNTIME_DIR", runtimeFolder_},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"NO_AT_BRIDGE", "1"}};
    if (clients_ == Clients::Xwayland) {
        environment.emplace_back("DISPLAY", xwaylandDisplay_);
    }
    return environment;
}

std::string NestedCompositor::sanitizerOptions() const
{
    // glfwTerminate unloads libdecor's plugin, and a failed start Mesa's EGL
    // driver, before LeakSanitizer looks: what they keep comes with no
    // library to suppress it by. The program's own code is checked for
    // leaks in the X11 runs, where the same code runs.
    return clients_ == Clients::Native ? "detect_leaks=0" : "";
}

void NestedCompositor::focus(const WindowPlace& place)
{
    clickAt(outer_.connection(), output_, place.x + place.width / 2, place.y + place.height / 2);
}

Window NestedCompositor::shownOutput() const
{
    Display* display = outer_.connection();
    const auto found = queryTree(display, DefaultRootWindow(display));
    for (const Window child : found ? found->children : std::vector<Window>{}) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, child, &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.width == OUTPUT_WIDTH) {
            return child;
        }
    }
    return 0;
}

}  // namespace testing_support
