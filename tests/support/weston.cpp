// Starting weston for the tests and reading its scene graph.
#include "weston.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "x_window.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Weston's frame around an X window: shadow, border and title bar.
const int FRAME_MARGIN = 100;

}  // namespace

Weston::Weston(const Options& options) : NestedCompositor(options.clients, options.keymapLayout)
{
    runtimeFolder_ = runtime_.path().string();
    socket_ = "tollivane-test-wayland";
    // The x11 backend takes its keymap from the X server it runs on; the
    // configuration says the same for any other backend.
    runtime_.write("weston.ini", "[core]\n"
                                 "idle-time=0\n"
                                 "[shell]\n"
                                 // weston 16.0.0 crashes on a click during
                                 // its start-up fade (desktop-shell's
                                 // notify_button); without it there is none.
                                 "startup-animation=none\n"
                                 "panel-position=none\n"
                                 "background-color=0xff204060\n"
                                 "[keyboard]\n"
                                 "keymap_layout=" +
                                     options.keymapLayout + "\n");
    ProcessOptions process;
    // The backend and renderer flags of this weston release are chosen by
    // scripts/weston-x11, which CI's weston can take them from too.
    process.argv = {TOLLIVANE_WESTON_X11};
    process.argv.insert(process.argv.end(),
                        {"--socket=" + socket_, "--width=" + std::to_string(OUTPUT_WIDTH),
                         "--height=" + std::to_string(OUTPUT_HEIGHT), "--debug",
                         "--config=" + runtime_.file("weston.ini"),
                         "--log=" + runtime_.file("weston.log")});
    if (clients_ == Clients::Xwayland) {
        process.argv.emplace_back("--xwayland");
    }
    process.setEnv = {{"DISPLAY", outer_.displayName()},
                      {"XDG_RUNTIME_DIR", runtime_.path().string()}};
    process.out = process.err = Stream::Discarded;
    weston_ = std::make_unique<Process>(process);
    waitUntilReady();
}

Weston::~Weston()
{
    if (xwayland_ != nullptr) {
        XCloseDisplay(xwayland_);
    }
    if (weston_) {
        weston_->signal(SIGTERM);
        weston_->waitForExit(milliseconds(3000));
    }
}

void Weston::waitUntilReady()
{
    const auto deadline = Clock::now() + READY_TIMEOUT;
    const fs::path socket = runtime_.path() / socket_;
    Display* display = outer_.connection();
    for (;;) {
        if (!weston_->running()) {
            throw std::runtime_error("weston ended at start-up:\n" + log());
        }
        if (fs::exists(socket)) {
            output_ = shownOutput();
        }
        if (output_ != 0 && clients_ == Clients::Native) {
            break;
        }
        if (output_ != 0) {
            static const std::regex listening(R"(xserver listening on display (:\d+))");
            std::smatch match;
            const std::string text = log();
            if (std::regex_search(text, match, listening)) {
                xwaylandDisplay_ = match[1];
                break;
            }
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("weston was not ready within 30 s:\n" + log());
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    // Weston takes its input from its own window: give it the keyboard.
    focusWindow(display, output_);
    // Weston's x11 backend follows the pointer from the moment it enters its
    // window (weston 14 sees no motion at all before), moving its own by the
    // X pointer's relative motion and keeping it on the output. So: in from
    // outside, then to one corner and the other, which pins the two together.
    movePointer(display, output_, OUTPUT_WIDTH + 20, OUTPUT_HEIGHT + 20);
    movePointer(display, output_, OUTPUT_WIDTH - 1, OUTPUT_HEIGHT - 1);
    movePointer(display, output_, 0, 0);
}

std::string Weston::log() const
{
    std::ifstream file(runtime_.file("weston.log"));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<Toplevel> parseSceneGraph(const std::string& text)
{
    std::istringstream lines(text);
    // Each view's heading line, then its details: where it is, and (for a
    // surface with a buffer) the buffer's size. weston 10 and 14 write
    // "View 0 (role xdg_toplevel, PID 12, surface ID 3, top-level window
    // 'Tollivane')", weston 16 "View 3-2-1 (role xdg_toplevel, PID 12,
    // 'top-level window 'Tollivane'')".
    // Each form names the application id after the title when the client
    // set one: "… top-level window 'Tollivane' of org.example.tollivane";
    // weston 10 may add the view's address after a comma.
    static const std::regex view(
        R"(View [\d-]+ \(role ([^,]+), PID (\d+), )"
        R"((?:surface ID \d+, top-level window '([^']*)'(?: of ([^,)]*))?|)"
        R"('top-level window '(.*)'(?: of ([^']*))?'\)))");
    static const std::regex position(R"(position: \((-?\d+), (-?\d+)\) ->)");
    static const std::regex buffer(R"(width: (\d+), height: (\d+))");
    std::vector<Toplevel> found;
    bool inToplevel = false;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.find("View ") != std::string::npos) {
            inToplevel = std::regex_search(line, match, view);
            if (inToplevel) {
                const bool early = match[3].matched;  // weston 10 and 14
                Toplevel toplevel;
                toplevel.role = match[1];
                toplevel.pid = static_cast<pid_t>(std::stol(match[2]));
                toplevel.title = early ? match[3] : match[5];
                toplevel.appId = early ? match[4] : match[6];
                found.push_back(toplevel);
            }
            continue;
        }
        if (!inToplevel) {
            continue;
        }
        if (std::regex_search(line, match, position)) {
            found.back().x = std::stoi(match[1]);
            found.back().y = std::stoi(match[2]);
        } else if (std::regex_search(line, match, buffer)) {
            found.back().width = std::stoi(match[1]);
            found.back().height = std::stoi(match[2]);
        }
    }
    return found;
}

std::vector<Toplevel> Weston::toplevels()
{
    ProcessOptions options;
    options.argv = {"weston-debug", "scene-graph"};
    options.setEnv = {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime_.path().string()}};
    return parseSceneGraph(runToEnd(options, TOOL_TIMEOUT));
}

Display* Weston::xwayland()
{
    if (xwayland_ == nullptr) {
        xwayland_ = openConnection(xwaylandDisplay_);
        if (xwayland_ == nullptr) {
            throw std::runtime_error("cannot connect to Xwayland at " + xwaylandDisplay_);
        }
    }
    return xwayland_;
}

std::optional<WindowPlace> Weston::findWindow(pid_t pid, milliseconds timeout,
                                              const std::function<bool()>& keepWaiting)
{
    if (clients_ == Clients::Xwayland) {
        return findXwaylandWindow(pid, timeout, keepWaiting);
    }
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && keepWaiting()) {
        for (const Toplevel& toplevel : toplevels()) {
            if (toplevel.pid == pid && toplevel.role == "xdg_toplevel" && toplevel.width > 0) {
                return WindowPlace{output_, toplevel.x, toplevel.y, toplevel.width,
                                   toplevel.height};
            }
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
}

// Xwayland's root is weston's output space, one to one. Weston's window
// manager first frames a new window at the origin and then moves the frame
// to its place, so the position counts once weston shows the frame there
// and it has stayed put for a while.
std::optional<WindowPlace> Weston::findXwaylandWindow(pid_t pid, milliseconds timeout,
                                                      const std::function<bool()>& keepWaiting)
{
    const auto deadline = Clock::now() + timeout;
    Display* display = xwayland();
    const auto window = waitForWindow(display, pid, timeout, keepWaiting);
    std::optional<WindowPlace> last;
    int lastFrameX = -1;
    int steady = 0;
    while (window && Clock::now() < deadline && keepWaiting()) {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        // The frame weston shows, which must hold the window and stay put.
        const auto toplevels = this->toplevels();
        const auto frame = std::find_if(toplevels.begin(), toplevels.end(), [&](const auto& t) {
            return t.x <= x && x - t.x < FRAME_MARGIN && t.y <= y && y - t.y < FRAME_MARGIN;
        });
        const int frameX = frame != toplevels.end() ? frame->x : -1;
        const bool same = last && last->x == x && last->y == y && lastFrameX == frameX;
        steady = frame != toplevels.end() && same ? steady + 1 : 0;
        lastFrameX = frameX;
        const Size size = windowSize(display, *window);
        last = WindowPlace{output_, x, y, size.width, size.height};
        if (steady >= 3) {
            return last;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    return std::nullopt;
}

std::optional<WindowFacts> Weston::describeWindow(pid_t pid)
{
    if (clients_ == Clients::Xwayland) {
        return describeXWindow(xwayland(), pid);
    }
    for (const Toplevel& toplevel : toplevels()) {
        if (toplevel.pid == pid && toplevel.role == "xdg_toplevel") {
            WindowFacts facts{toplevel.title, toplevel.width, toplevel.height, {}, {}};
            if (!toplevel.appId.empty()) {
                facts.appId = toplevel.appId;
            }
            return facts;
        }
    }
    return std::nullopt;
}

void Weston::requestClose(const WindowPlace& place, pid_t /*pid*/)
{
    clickCloseButton(place);
}

void Weston::killServer()
{
    if (xwayland_ != nullptr) {
        XCloseDisplay(xwayland_);
        xwayland_ = nullptr;
    }
    weston_->signal(SIGKILL);
    weston_->waitForExit(milliseconds(5000));
}

void Weston::clickCloseButton(const WindowPlace& place)
{
    // Both kinds of title bar put the close button last on the right, about
    // a title bar's height wide. libdecor's gtk plugin, which comes first
    // where it is installed (Debian 13 on), has a taller bar than its cairo
    // one and weston's own frame, its button set in from the corner: 16
    // pixels in hits both plugins' buttons. A gtk button takes a click only
    // once the pointer has come over it, as a user's does.
    const int inset = clients_ == Clients::Native ? 16 : 12;
    const int x = place.x + place.width - inset;
    const int y = place.y - inset;
    if (clients_ == Clients::Native) {
        movePointer(outer_.connection(), output_, x - 3, y);
        std::this_thread::sleep_for(milliseconds(150));
    }
    clickAt(outer_.connection(), output_, x, y);
}

}  // namespace testing_support
