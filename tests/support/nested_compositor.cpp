// The parts the nested compositors share.
#include "nested_compositor.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "x_window.h"

namespace testing_support {

std::optional<XwaylandServer> xwaylandStartedBy(pid_t parent)
{
    namespace fs = std::filesystem;
    const auto read = [](const fs::path& path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    };
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        // "PID (Xwayland) STATE PPID …"
        const std::string stat = read(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(Xwayland)") == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) {
            continue;
        }
        std::istringstream cmdline(read(entry.path() / "cmdline"));
        std::vector<std::string> argv;
        for (std::string argument; std::getline(cmdline, argument, '\0');) {
            argv.push_back(argument);
        }
        XwaylandServer found;
        for (std::size_t i = 1; i < argv.size(); ++i) {
            if (argv[i].rfind(':', 0) == 0) {
                found.display = argv[i];
            } else if (argv[i] == "-auth" && i + 1 < argv.size()) {
                found.authority = argv[i + 1];
            }
        }
        if (!found.display.empty()) {
            return found;
        }
    }
    return std::nullopt;
}

NestedCompositor::Clients waylandClientsOfThisGlfw()
{
    // The GLFW that picks its platform at start-up speaks Wayland natively.
    return TOLLIVANE_GLFW_PICKS_PLATFORM ? NestedCompositor::Clients::Native
                                         : NestedCompositor::Clients::Xwayland;
}

NestedCompositor::NestedCompositor(Clients clients, const std::string& keymapLayout)
    : clients_(clients), outer_(XServer::WindowManager::Absent)
{
    outer_.setKeyboardLayout(keymapLayout);
}

namespace {

// The cairo plugin of libdecor alone, where the gtk one is installed beside
// it (Debian 13): libdecor prefers gtk, whose GDK writes a line of its own
// ("Error flushing display") when the compositor goes during start-up. The
// gtk plugin is GNOME's, and is left to the mutter row; the other Wayland
// desktops get the plugin the project's packages bring for them. Empty where
// there is no choice to make.
std::string cairoPluginAlone()
{
    namespace fs = std::filesystem;
    static const std::string folder = [] {
        std::error_code ignored;
        for (const auto& lib : fs::directory_iterator("/usr/lib", ignored)) {
            const fs::path plugins = lib.path() / "libdecor" / "plugins-1";
            if (fs::exists(plugins / "libdecor-gtk.so") &&
                fs::exists(plugins / "libdecor-cairo.so")) {
                const fs::path alone = privateRuntimeDir().parent_path() / "libdecor-cairo";
                fs::create_directories(alone);
                fs::create_symlink(plugins / "libdecor-cairo.so", alone / "libdecor-cairo.so",
                                   ignored);
                return alone.string();
            }
        }
        return std::string();
    }();
    return folder;
}

}  // namespace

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
    if (const std::string plugins = cairoPluginAlone(); !plugins.empty()) {
        environment.emplace_back("LIBDECOR_PLUGIN_DIR", plugins);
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
