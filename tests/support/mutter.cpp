// Starting a headless mutter for the tests, and driving it over D-Bus.
#include "mutter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "x_window.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Each start-up step gets this much time of its own, since waitFor() and the loops below set a new
// deadline each time. The message in waitFor() spells out the 30 s, so the two change together.
constexpr milliseconds READY_TIMEOUT{30000};
// How long command() waits for the input process to answer one batch.
constexpr milliseconds TOOL_TIMEOUT{10000};
// evdev's codes of the keys and the button mutter's own close and a click use.
constexpr unsigned KEY_LEFTALT = 56;
constexpr unsigned KEY_F4 = 62;
constexpr unsigned BTN_LEFT = 272;
// X key codes are evdev's plus 8.
constexpr xkb_keycode_t EVDEV_OFFSET = 8;

// Polls `ready` every 20 ms and throws, with the log, once `process` has ended or the time is up.
// `ready` is asked before the process is looked at, so a condition that already holds counts even
// if the process has since ended.
void waitFor(const std::function<bool()>& ready, const std::string& what, Process& process,
             const std::function<std::string()>& log)
{
    const auto deadline = Clock::now() + READY_TIMEOUT;
    while (!ready()) {
        if (!process.running()) {
            throw std::runtime_error(what + ": it ended at start-up:\n" + log());
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error(what + ": not within 30 s:\n" + log());
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

}  // namespace

// Compiles `layout` into a keymap with xkbcommon and searches it for the keysym. A context or
// keymap that cannot be made leaves `keymap` null: the loop is skipped and the answer is nothing.
std::optional<unsigned> evdevKeyFor(const std::string& layout, unsigned long keysym)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
    xkb_keymap* keymap =
        context != nullptr ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                           : nullptr;
    // The unshifted symbol first; else any level, as XTest picks a key
    // (the keypad's digits are on the second level of their keys).
    std::optional<unsigned> found;
    // The first round looks at level 0 of each key, the second at levels 0 and 1. In "us", `a` is
    // found in the first round at key code 38, so evdev 30; `A` only in the second, on that same
    // key. The result doesn't tell which level matched, so Shift has to be among the caller's own
    // key events.
    for (xkb_level_index_t levels = 1; keymap != nullptr && !found && levels <= 2; ++levels) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
             code <= xkb_keymap_max_keycode(keymap) && !found; ++code) {
            for (xkb_level_index_t level = 0; level < levels && !found; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
                // The codes are unsigned: without the lower bound, a code under 8 would wrap round
                // to a huge number in the subtraction.
                if (count > 0 && syms[0] == keysym && code >= EVDEV_OFFSET) {
                    found = code - EVDEV_OFFSET;
                }
            }
        }
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return found;
}

bool isWaylandTraceLine(const std::string& line)
{
    // "[1234567.890] …", with spaces before short numbers; libwayland 1.24
    // on writes the time of day, "[15:44:58.965815] …".
    static const std::regex trace(R"(^\[ *(\d+:\d+:)?\d+\.\d+\] )");
    // The match is tied to the start of the line, so a program's own message with such a stamp
    // further along is not taken for trace. In "[15:44:58.965815] " the optional group takes
    // "15:44:" and the rest reads as in the older form.
    return std::regex_search(line, trace);
}

// Goes through the trace from its start and lets later lines replace earlier ones, so title, app
// id, geometry and size are the latest the client sent. Object numbers are not compared: the
// result makes sense for a client with one toplevel window.
TracedWindow parseWaylandTrace(const std::string& trace)
{
    // The greedy group together with the end-of-line anchor keeps a title whole even when it holds
    // quotes or brackets itself.
    static const std::regex title(R"re(-> xdg_toplevel#\d+\.set_title\("(.*)"\)$)re");
    static const std::regex appId(R"re(-> xdg_toplevel#\d+\.set_app_id\("(.*)"\)$)re");
    // The offsets may be negative: a title bar drawn above the content makes y less than 0.
    static const std::regex geometry(
        R"(-> xdg_surface#\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\))");
    // Mesa's EGL draws the content into buffers of its own queue.
    static const std::regex buffer(
        R"(\{mesa egl surface queue\} +-> wl_shm_pool#\d+\.create_buffer\(new id wl_buffer#\d+, \d+, (\d+), (\d+),)");
    static const std::regex drawn(R"(\{mesa egl surface queue\} +-> wl_surface#\d+\.attach\()");
    TracedWindow window;
    bool acked = false;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, title)) {
            window.title = match[1];
        } else if (std::regex_search(line, match, appId)) {
            window.appId = match[1];
        } else if (std::regex_search(line, match, geometry)) {
            window.geometry = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]),
                               std::stoi(match[4])};
        } else if (std::regex_search(line, match, buffer)) {
            window.width = std::stoi(match[1]);
            window.height = std::stoi(match[2]);
        } else if (line.find(".ack_configure(") != std::string::npos) {
            // xdg-shell lets a client attach a buffer only after it has acked a configure, so only
            // an attach on a later line than this one counts as a shown frame.
            acked = true;
        } else if (acked && std::regex_search(line, drawn)) {
            window.shown = true;
        }
    }
    return window;
}

// Starts the processes in the order they need each other: the two buses, the locale service,
// PipeWire, mutter, then the input process. Each step waits until the one before can be used, and
// a step that fails throws.
Mutter::Mutter(const Options& options) : clients_(options.clients), layout_(options.keymapLayout)
{
    socket_ = "tollivane-test-wayland";
    const std::string runtime = runtime_.path().string();
    // The XDG base directory rules want the runtime folder open to its owner alone.
    if (chmod(runtime.c_str(), 0700) != 0) {
        throw std::runtime_error("chmod failed for mutter's runtime folder");
    }
    // The address is chosen here rather than read back from the daemon, so it can go into the
    // environments below. With --nofork the daemon stays the process that was started, so the
    // Process object keeps hold of it.
    const auto startBus = [this](const std::string& name) {
        const std::string address = "unix:path=" + runtime_.file(name);
        ProcessOptions bus;
        bus.argv = {"dbus-daemon", "--session", "--nofork", "--address=" + address};
        bus.out = bus.err = Stream::Discarded;
        return std::make_pair(std::make_unique<Process>(bus), address);
    };
    std::tie(bus_, busAddress_) = startBus("bus");
    std::tie(systemBus_, systemBusAddress_) = startBus("system_bus");
    // HOME and the config folder lie in the scratch folder too, so the settings of whoever runs
    // the tests don't reach mutter.
    const Environment session = {{"XDG_RUNTIME_DIR", runtime},
                                 {"HOME", runtime},
                                 {"XDG_CONFIG_HOME", runtime_.file("config")},
                                 {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                 {"DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress_}};
    waitFor(
        [this] {
            return fs::exists(runtime_.file("bus")) && fs::exists(runtime_.file("system_bus"));
        },
        "the session buses", *bus_, [] { return std::string(); });

    // Has to be ready before mutter starts, as mutter takes its keyboard layout from this service.
    // Its output is not discarded like the others', because the "ready" line is read from it.
    ProcessOptions locale;
    locale.argv = {"/usr/bin/python3", TOLLIVANE_LOCALE1_STANDIN, layout_};
    locale.setEnv = session;
    locale_ = std::make_unique<Process>(locale);
    if (!locale_->waitForLine([](const std::string& line) { return line == "ready"; },
                              READY_TIMEOUT)) {
        throw std::runtime_error("the locale1 stand-in did not start:\n" + locale_->stderrText());
    }

    // An absolute pointer needs a screen-cast stream, which PipeWire carries.
    ProcessOptions pipewire;
    pipewire.argv = {"pipewire"};
    pipewire.setEnv = session;
    pipewire.out = pipewire.err = Stream::Discarded;
    pipewire_ = std::make_unique<Process>(pipewire);
    waitFor([this] { return fs::exists(runtime_.file("pipewire-0")); }, "PipeWire", *pipewire_,
            [] { return std::string(); });

    // After `sh -c script`, the next argument becomes $0 and the rest "$@": here the log's path,
    // then mutter's command line. The exec puts mutter in the shell's place under the same pid,
    // which the search for its Xwayland and the signals rely on.
    ProcessOptions process;
    // Its log to a file: a pipe nobody reads could fill and stop it.
    process.argv = {"/bin/sh",
                    "-c",
                    "exec \"$@\" 2>\"$0\"",
                    runtime_.file("mutter.log"),
                    "mutter",
                    "--wayland",
                    "--headless",
                    "--virtual-monitor",
                    std::to_string(MONITOR_WIDTH) + "x" + std::to_string(MONITOR_HEIGHT),
                    "--wayland-display=" + socket_};
    if (clients_ == Clients::Native) {
        process.argv.emplace_back("--no-x11");
    }
    process.setEnv = session;
    process.out = Stream::Discarded;
    process.err = Stream::Discarded;
    mutter_ = std::make_unique<Process>(process);
    const auto log = [this] { return this->log(); };
    waitFor([this] { return fs::exists(runtime_.file(socket_)); }, "mutter", *mutter_, log);
    if (clients_ == Clients::Xwayland) {
        waitFor(
            [this] {
                // The server counts only once its authority file exists, if it names one;
                // connecting sooner would find no cookie to read.
                const auto server = xwaylandStartedBy(mutter_->pid());
                if (server && (server->authority.empty() || fs::exists(server->authority))) {
                    xwaylandServer_ = *server;
                    return true;
                }
                return false;
            },
            "mutter's Xwayland", *mutter_, log);
        // Xlib finds the cookie file through this variable of the test process itself, so it must
        // be set before XOpenDisplay. It stays set afterwards, for the whole process.
        setenv("XAUTHORITY", xwaylandServer_.authority.c_str(), 1);
        const auto deadline = Clock::now() + READY_TIMEOUT;
        // The server's process can be seen before it accepts connections, so a refused one is
        // tried again until the deadline.
        while ((xwayland_ = XOpenDisplay(xwaylandServer_.display.c_str())) == nullptr) {
            if (Clock::now() >= deadline) {
                throw std::runtime_error("cannot connect to mutter's Xwayland:\n" + this->log());
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    startInput();
}

Mutter::~Mutter()
{
    // Closed while the server still runs: Xlib's default handler for a lost connection ends the
    // calling process, here the test itself.
    if (xwayland_ != nullptr) {
        XCloseDisplay(xwayland_);
    }
    input_.reset();
    // SIGTERM lets mutter shut down in order, and its Process is let go only after up to 3 s.
    // PipeWire, the locale service and the buses go after it, since it uses them.
    if (mutter_) {
        mutter_->signal(SIGTERM);
        mutter_->waitForExit(milliseconds(3000));
    }
    mutter_.reset();
    pipewire_.reset();
    locale_.reset();
    systemBus_.reset();
    bus_.reset();
}

void Mutter::startInput()
{
    // mutter's interfaces come on the bus a little after its socket: until
    // then the input process fails, and is started again.
    const std::string fifo = runtime_.file("input");
    // Made once, outside the loop: each new try of the input process is given the same fifo.
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo failed for mutter's input");
    }
    const auto deadline = Clock::now() + READY_TIMEOUT;
    for (;;) {
        ProcessOptions input;
        input.argv = {"/usr/bin/python3", TOLLIVANE_MUTTER_INPUT, fifo};
        input.setEnv = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
        input_ = std::make_unique<Process>(input);
        // The count belongs to one process's output, so it starts again with each new process.
        answers_ = 0;
        if (input_->waitForLine([](const std::string& line) { return line == "ready"; },
                                READY_TIMEOUT, answers_)) {
            break;
        }
        if (Clock::now() >= deadline || !mutter_->running()) {
            throw std::runtime_error("mutter's RemoteDesktop session did not start:\n" +
                                     input_->stderrText() + "\n" + log());
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    // The writing end: the input process opened the reading end already.
    commands_ = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (commands_ < 0) {
        throw std::runtime_error("cannot open mutter's input");
    }
}

// Sends the batch as one line, its commands parted by semicolons, such as "move 640 531;button 272
// 1;button 272 0", and returns once "ok" has come back. Batches therefore never overlap. A partial
// write counts as a failure.
void Mutter::command(const std::string& batch)
{
    const std::string line = batch + "\n";
    if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("mutter's input process is gone:\n" + input_->stderrText());
    }
    if (!input_->waitForLine([](const std::string& answer) { return answer == "ok"; }, TOOL_TIMEOUT,
                             answers_)) {
        throw std::runtime_error("mutter's input process did not answer:\n" + input_->stderrText());
    }
}

// Reads the file afresh on each call; before mutter's shell has made it, the result is an empty
// string.
std::string Mutter::log() const
{
    std::ifstream file(runtime_.file("mutter.log"));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Environment Mutter::clientEnvironment() const
{
    // Software rendering makes Mesa pass its frames in shared memory, and parseWaylandTrace()
    // takes the content's size from those wl_shm_pool requests.
    Environment environment = {{"WAYLAND_DISPLAY", socket_},
                               {"XDG_SESSION_TYPE", "wayland"},
                               {"XDG_RUNTIME_DIR", runtime_.path().string()},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"NO_AT_BRIDGE", "1"}};
    if (clients_ == Clients::Xwayland) {
        environment.emplace_back("DISPLAY", xwaylandServer_.display);
        environment.emplace_back("XAUTHORITY", xwaylandServer_.authority);
    } else {
        // This turns on the trace that findWindow() and describeWindow() read for a native client.
        // clientTrace() names its lines under the same condition, so the two must change together.
        environment.emplace_back("WAYLAND_DEBUG", "1");
    }
    return environment;
}

std::function<bool(const std::string&)> Mutter::clientTrace() const
{
    if (clients_ == Clients::Xwayland) {
        return {};
    }
    return isWaylandTraceLine;
}

std::string Mutter::sanitizerOptions() const
{
    // As on the other Wayland desktops (nested_compositor.cpp).
    return clients_ == Clients::Native ? "detect_leaks=0" : "";
}

std::optional<WindowPlace> Mutter::findWindow(pid_t pid, milliseconds timeout,
                                              const std::function<bool()>& keepWaiting)
{
    // A native window's place is worked out from the client's trace, an X window's is asked of
    // Xwayland. Natively the client must have been registered through clientStarted(): an unknown
    // pid throws here, while describeWindow() just returns nothing.
    if (clients_ == Clients::Native) {
        const auto client = clientsByPid_.find(pid);
        if (client == clientsByPid_.end()) {
            throw std::runtime_error("no program of the tests' has pid " + std::to_string(pid));
        }
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline && keepWaiting()) {
            client->second->collect();
            const TracedWindow window = parseWaylandTrace(client->second->stderrAsideText());
            if (window.shown && window.width > 0) {
                // mutter puts a first window in the middle of the monitor,
                // its window geometry (title bar and all) centred, halves
                // rounded up.
                const auto frame =
                    window.geometry.value_or(std::array<int, 4>{0, 0, window.width, window.height});
                // For content of 640x480 under a 37-pixel title bar the geometry is {0, -37, 640,
                // 517}. Then x = (1280 - 640 + 1) / 2 - 0 = 320 and y = (1024 - 517 + 1) / 2 + 37
                // = 254 + 37 = 291: the content's own corner, below the bar.
                const int x = (MONITOR_WIDTH - frame[2] + 1) / 2 - frame[0];
                const int y = (MONITOR_HEIGHT - frame[3] + 1) / 2 - frame[1];
                // A moment for mutter to show what the client committed.
                std::this_thread::sleep_for(milliseconds(100));
                // There is no X window to name, hence the 0; showsBlack() returns before it would
                // use it, as there is no X connection either.
                return WindowPlace{0, x, y, window.width, window.height};
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return std::nullopt;
    }
    // Xwayland's root is mutter's monitor, one to one; mutter centres the
    // window once it has framed it, so the place counts once it holds still.
    const auto deadline = Clock::now() + timeout;
    // The deadline was set before this wait, so holding still has to happen in whatever time the
    // wait leaves over.
    const auto window = waitForWindow(xwayland_, pid, timeout, keepWaiting);
    std::optional<WindowPlace> last;
    int steady = 0;
    while (window && Clock::now() < deadline && keepWaiting()) {
        int x = 0;
        int y = 0;
        Window child = 0;
        // Translating the window's own (0, 0) to the root gives the content's place even when a
        // frame window has become its parent.
        XTranslateCoordinates(xwayland_, *window, DefaultRootWindow(xwayland_), 0, 0, &x, &y,
                              &child);
        const Size size = windowSize(xwayland_, *window);
        const WindowPlace place{*window, x, y, size.width, size.height};
        const bool same = last && last->x == x && last->y == y && last->width == size.width &&
                          last->height == size.height;
        // Counts readings equal to the one before, and starts over while the window is at the left
        // edge, not yet centred. With x read as 0, 320, 320, 320, 320 the count goes 0, 0, 1, 2,
        // 3, and the fifth reading is returned.
        steady = same && x > 0 ? steady + 1 : 0;
        last = place;
        if (steady >= 3) {
            return last;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
}

void Mutter::focus(const WindowPlace& place)
{
    click(place.x + place.width / 2, place.y + place.height / 2);
}

void Mutter::click(int x, int y)
{
    const std::string button = std::to_string(BTN_LEFT);
    // One batch keeps the move ahead of the press, and a single answer covers all three steps.
    command("move " + std::to_string(x) + " " + std::to_string(y) + ";button " + button +
            " 1;button " + button + " 0");
}

// Doesn't wait: a native client that is not registered, or has not shown a frame yet, gives
// nothing.
std::optional<WindowFacts> Mutter::describeWindow(pid_t pid)
{
    if (clients_ == Clients::Xwayland) {
        return describeXWindow(xwayland_, pid);
    }
    const auto client = clientsByPid_.find(pid);
    if (client == clientsByPid_.end()) {
        return std::nullopt;
    }
    client->second->collect();
    const TracedWindow window = parseWaylandTrace(client->second->stderrAsideText());
    if (!window.shown) {
        return std::nullopt;
    }
    WindowFacts facts{window.title, window.width, window.height, {}, {}};
    // An app id the client never set, or set to an empty string, is left out of the facts rather
    // than given as empty.
    if (!window.appId.empty()) {
        facts.appId = window.appId;
    }
    return facts;
}

// The keys go to whichever window has the focus, as neither argument is used; the caller must see
// to it that the right one has it. Alt is pressed first and released last, so that it is down for
// the whole of F4.
void Mutter::requestClose(const WindowPlace& /*place*/, pid_t /*pid*/)
{
    const std::string alt = std::to_string(KEY_LEFTALT);
    const std::string f4 = std::to_string(KEY_F4);
    command("key " + alt + " 1;key " + f4 + " 1;key " + f4 + " 0;key " + alt + " 0");
}

void Mutter::killServer()
{
    // The connection has to go before the server does, or Xlib's handler for a lost one could end
    // the test. Setting it to null keeps the destructor from closing it again and makes
    // showsBlack() answer nothing from here on.
    if (xwayland_ != nullptr) {
        XCloseDisplay(xwayland_);
        xwayland_ = nullptr;
    }
    mutter_->signal(SIGKILL);
    mutter_->waitForExit(milliseconds(5000));
}

// Turns the whole list into key codes before sending any of it, so a keysym the layout lacks
// throws with no key left pressed. Pressing and releasing `a` in "us" becomes "key 30 1;key 30
// 0;".
void Mutter::sendKeys(const std::vector<KeyEvent>& events)
{
    std::string batch;
    for (const KeyEvent& event : events) {
        const auto code = evdevKeyFor(layout_, event.keysym);
        if (!code) {
            throw std::runtime_error("no key gives keysym " + std::to_string(event.keysym) +
                                     " on the " + layout_ + " layout");
        }
        batch += "key " + std::to_string(*code) + (event.down ? " 1;" : " 0;");
    }
    command(batch);
}

// The points go out in one batch, in their given order, with a single answer awaited after the
// last.
void Mutter::movePointerThrough(const WindowPlace& /*place*/, const std::vector<Point>& points)
{
    std::string batch;
    for (const Point& point : points) {
        batch += "move " + std::to_string(point.x) + " " + std::to_string(point.y) + ";";
    }
    command(batch);
}

std::optional<bool> Mutter::showsBlack(const WindowPlace& place)
{
    if (xwayland_ == nullptr) {
        return std::nullopt;
    }
    return windowIsBlack(xwayland_, place.base);
}

}  // namespace testing_support
