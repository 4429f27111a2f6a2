// Starting kwin_wayland for the tests, and asking it through KWin scripts.
#include "kwin.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "x_window.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Runs kwin_wayland as a window on an outer X server, with a session bus of its own, and questions
// it through scripts. The constructor starts the bus, then kwin, and returns once waitUntilReady()
// has seen the output window, Xwayland if wanted, and the scripting interface. runScript() loads a
// script over the bus; what it prints lands in kwin's log file, which windows() polls and
// parseKwinListing() decodes. findWindow() and describeWindow() build on that listing. The counter
// scripts_ keeps script names and listing markers apart, since the log keeps growing.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, not an error.
    text << file.rdbuf();
    return text.str();
}

// The first folder in PATH order with an executable of that name wins. Without PATH only /usr/bin
// is searched, and finding nothing throws.
fs::path onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(name + " is not installed");
}

// Debian 12's kwin_wayland carries a file capability (cap_sys_resource),
// and a machine whose bounding set lacks it refuses to run it at all. A
// plain copy has none; it keeps the name, by which Qt finds its platform
// plugin.
fs::path runnableKwin(const fs::path& folder)
{
    const fs::path installed = onPath("kwin_wayland");
    // With a size of 0, getxattr only reports the attribute's length. A negative result means no
    // capability could be read, and the installed binary is used directly.
    if (getxattr(installed.c_str(), "security.capability", nullptr, 0) < 0) {
        return installed;
    }
    const fs::path copy = folder / "bin" / "kwin_wayland";
    fs::create_directories(copy.parent_path());
    fs::copy_file(installed, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// Lists every window with what the tests read of it, one JSON object a
// line after the marker, then the marker alone. KWin 5 calls the list
// clientList, KWin 6 windowList. The content is the buffer's rectangle:
// a title bar the client draws itself (libdecor's) is outside it, in a
// surface of its own.
const char* LISTING = R"(
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    var g = w.bufferGeometry;
    print(MARKER + " " + JSON.stringify({pid: w.pid, caption: w.caption,
        desktopFileName: w.desktopFileName ? w.desktopFileName : "",
        x: g.x, y: g.y, width: g.width, height: g.height}));
}
print(MARKER + " end");
)";

}  // namespace

std::pair<int, int> installedKwinVersion()
{
    // The package's, "4:6.3.6-1": the binary itself may not run here
    // (runnableKwin above).
    ProcessOptions options;
    options.argv = {"dpkg-query", "-W", "-f=${Version}", "kwin-wayland"};
    // The optional first group skips the epoch, so "4:6.3.6-1" gives {6, 3}, and "5.27.5-1"
    // without one gives {5, 27}.
    static const std::regex version(R"(^(?:\d+:)?(\d+)\.(\d+))");
    std::smatch match;
    // Kept in a named variable because match holds iterators into it, which are read in the return
    // statement.
    const std::string text = runToEnd(options, milliseconds(10000));
    if (!std::regex_search(text, match, version)) {
        throw std::runtime_error("kwin-wayland's version is " + text);
    }
    return {std::stoi(match[1]), std::stoi(match[2])};
}

// Picks one listing out of the whole log. The marker may stand anywhere in a line, so a prefix
// added by the logging does no harm. A line that is not valid JSON after the marker, or lacks a
// field, makes the JSON library throw.
std::vector<KwinWindow> parseKwinListing(const std::string& log, const std::string& marker)
{
    std::vector<KwinWindow> found;
    std::istringstream lines(log);
    // The trailing blank belongs to the match: without it, the marker ending in 1 would also match
    // lines of the listings ending in 10 or 12.
    const std::string prefix = marker + " ";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(prefix);
        if (at == std::string::npos || line.compare(at + prefix.size(), 3, "end") == 0) {
            continue;
        }
        const auto window = nlohmann::json::parse(line.substr(at + prefix.size()));
        KwinWindow item;
        item.pid = window.at("pid").get<pid_t>();
        item.caption = window.at("caption").get<std::string>();
        item.desktopFileName = window.at("desktopFileName").get<std::string>();
        item.x = window.at("x").get<int>();
        item.y = window.at("y").get<int>();
        item.width = window.at("width").get<int>();
        item.height = window.at("height").get<int>();
        found.push_back(item);
    }
    return found;
}

Kwin::Kwin(const Options& options) : NestedCompositor(options.clients, options.keymapLayout)
{
    runtimeFolder_ = runtime_.path().string();
    socket_ = "tollivane-test-wayland";
    // The XDG base directory specification asks for this folder to be open to its owner alone.
    if (chmod(runtimeFolder_.c_str(), 0700) != 0) {
        throw std::runtime_error("chmod failed for kwin's runtime folder");
    }
    // kwin reads its layout where Plasma's keyboard settings write it.
    runtime_.write("config/kxkbrc",
                   "[Layout]\nLayoutList=" + options.keymapLayout + "\nUse=true\n");

    // A session bus of its own, which the scripting interface is on.
    busAddress_ = "unix:path=" + runtime_.file("bus");
    ProcessOptions bus;
    // --nofork keeps the daemon in the very process that bus_ holds, instead of a child that bus_
    // would not know.
    bus.argv = {"dbus-daemon", "--session", "--nofork", "--address=" + busAddress_};
    bus.out = bus.err = Stream::Discarded;
    bus_ = std::make_unique<Process>(bus);

    // In the command below, the shell takes the log path as $0 and the rest as "$@". Its exec
    // replaces the shell with kwin, so kwin_->pid() and the signals sent later concern kwin
    // itself.
    ProcessOptions process;
    // Its log to a file: a pipe nobody reads could fill and stop it.
    process.argv = {"/bin/sh",
                    "-c",
                    "exec \"$@\" 2>\"$0\"",
                    runtime_.file("kwin.log"),
                    runnableKwin(runtime_.path()).string(),
                    "--x11-display",
                    outer_.displayName(),
                    "--width",
                    std::to_string(OUTPUT_WIDTH),
                    "--height",
                    std::to_string(OUTPUT_HEIGHT),
                    "--socket",
                    socket_};
    if (clients_ == Clients::Xwayland) {
        process.argv.emplace_back("--xwayland");
    }
    process.setEnv = {{"DISPLAY", outer_.displayName()},
                      {"XDG_RUNTIME_DIR", runtimeFolder_},
                      {"XDG_CONFIG_HOME", runtime_.file("config")},
                      {"HOME", runtimeFolder_},
                      {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                      // Scripts' print() reaches the log only with these on.
                      {"QT_LOGGING_RULES", "kwin_scripting.debug=true;js.debug=true"}};
    process.out = Stream::Discarded;
    process.err = Stream::Discarded;
    kwin_ = std::make_unique<Process>(process);
    // Comes last, as it needs the running process and the bus address. If it throws, ~Kwin does
    // not run; the members are destroyed one by one instead.
    waitUntilReady();
}

Kwin::~Kwin()
{
    // The Xwayland connection closes while its server still lives, because Xlib by default ends
    // the whole program on a lost connection. The bus goes last, after kwin, which is its client.
    if (xwayland_ != nullptr) {
        XCloseDisplay(xwayland_);
    }
    if (kwin_) {
        kwin_->signal(SIGTERM);
        kwin_->waitForExit(milliseconds(3000));
        kwin_.reset();
    }
    bus_.reset();
}

std::string Kwin::log() const
{
    return readFile(runtime_.file("kwin.log"));
}

// Polls until all conditions hold in the same pass, then prepares the outer server for input.
void Kwin::waitUntilReady()
{
    const auto deadline = Clock::now() + READY_TIMEOUT;
    for (;;) {
        // Checked first in each pass, so that a failed start is reported at once with its log
        // instead of after the whole timeout.
        if (!kwin_->running()) {
            throw std::runtime_error("kwin_wayland ended at start-up:\n" + log());
        }
        // The output window is looked for only once kwin's socket exists in the runtime folder.
        if (fs::exists(runtime_.path() / socket_)) {
            output_ = shownOutput();
        }
        bool ready = output_ != 0;
        if (ready && clients_ == Clients::Xwayland) {
            const auto xwayland = xwaylandStartedBy(kwin_->pid());
            ready = xwayland.has_value();
            if (ready) {
                xwaylandDisplay_ = xwayland->display;
                xauthority_ = xwayland->authority;
            }
        }
        if (ready) {
            // Its scripting interface answers once kwin is up.
            try {
                // A runtime_error here counts as "not yet": it is swallowed and the loop goes on
                // until the deadline.
                gdbus({"introspect", "--dest", "org.kde.KWin", "--object-path", "/Scripting"});
                break;
            } catch (const std::runtime_error&) {
            }
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("kwin_wayland was not ready within 30 s:\n" + log());
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    Display* display = outer_.connection();
    // A keyboard repeats nothing itself; its compositor does. KWin's X11
    // backend takes each of the outer server's repeats for a new press.
    XAutoRepeatOff(display);
    // X sends key events to the focused window, so kwin's output must hold the outer server's
    // focus before anything is typed. The pointer starts from the middle of the output.
    focusWindow(display, output_);
    movePointer(display, output_, OUTPUT_WIDTH / 2, OUTPUT_HEIGHT / 2);
}

std::string Kwin::gdbus(const std::vector<std::string>& arguments)
{
    ProcessOptions options;
    options.argv = {"gdbus"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    // Puts the option after the subcommand: {"call", "--dest", ...} becomes gdbus call --session
    // --dest ... The arguments must therefore hold at least the subcommand.
    options.argv.insert(options.argv.begin() + 2, "--session");
    options.setEnv = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
    return runToEnd(options, TOOL_TIMEOUT);
}

// Loads, runs and unloads one script under a name not used before. What it prints may reach the
// log after this returns, so a caller that needs the output has to wait for it.
void Kwin::runScript(const std::string& body)
{
    const std::string name = "tollivane-" + std::to_string(++scripts_);
    const std::string file = runtime_.file(name + ".js");
    runtime_.write(name + ".js", body);
    // loadScript answers "(ID,)"; the script's object is /ID on KWin 5 and
    // /Scripting/ScriptID on KWin 6.
    const std::string answer =
        gdbus({"call", "--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
               "org.kde.kwin.Scripting.loadScript", file, name});
    // Takes the text between the bracket and the comma: "(3,)" gives "3". KWin answers a refused
    // load with -1, which the check below turns into an exception.
    const std::string id = answer.substr(1, answer.find(',') - 1);
    if (id.empty() || id[0] == '-') {
        throw std::runtime_error("KWin would not load a script: " + answer);
    }
    // The KWin 6 path is tried first and the KWin 5 path if that call fails. An error from the
    // second attempt goes to the caller.
    try {
        gdbus({"call", "--dest", "org.kde.KWin", "--object-path", "/Scripting/Script" + id,
               "--method", "org.kde.kwin.Script.run"});
    } catch (const std::runtime_error&) {
        gdbus({"call", "--dest", "org.kde.KWin", "--object-path", "/" + id, "--method",
               "org.kde.kwin.Script.run"});
    }
    gdbus({"call", "--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
           "org.kde.kwin.Scripting.unloadScript", name});
}

std::vector<KwinWindow> Kwin::windows()
{
    // Uses the number runScript() is about to give its script. As scripts_ only grows, older
    // listings in the same log never carry this marker.
    const std::string marker = "tollivane-listing-" + std::to_string(scripts_ + 1);
    runScript("var MARKER = \"" + marker + "\";\n" + LISTING);
    const auto deadline = Clock::now() + TOOL_TIMEOUT;
    for (;;) {
        const std::string text = log();
        // The script prints this line last, so once it is there the window lines before it are
        // complete.
        if (text.find(marker + " end") != std::string::npos) {
            return parseKwinListing(text, marker);
        }
        if (Clock::now() >= deadline || !kwin_->running()) {
            throw std::runtime_error("KWin's listing script printed nothing:\n" + text);
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// Connects on first use and then keeps the connection, which killServer() and the destructor
// close.
Display* Kwin::xwayland()
{
    if (xwayland_ == nullptr) {
        if (!xauthority_.empty()) {
            // Xlib finds its authority file through this variable, so it must be set before
            // XOpenDisplay. It changes the environment of the whole test process.
            setenv("XAUTHORITY", xauthority_.c_str(), 1);
        }
        xwayland_ = XOpenDisplay(xwaylandDisplay_.c_str());
        if (xwayland_ == nullptr) {
            throw std::runtime_error("cannot connect to kwin's Xwayland at " + xwaylandDisplay_);
        }
    }
    return xwayland_;
}

std::optional<WindowPlace> Kwin::findWindow(pid_t pid, milliseconds timeout,
                                            const std::function<bool()>& keepWaiting)
{
    // Counted once it holds still: KWin places a window after mapping it.
    const auto deadline = Clock::now() + timeout;
    std::optional<WindowPlace> last;
    // Counts repeats of an unchanged rectangle. For a single window the first sighting gives 0,
    // the second 1 and the third 2, which is enough; a move or resize in between starts again from
    // 0.
    int steady = 0;
    while (Clock::now() < deadline && keepWaiting()) {
        for (const KwinWindow& window : windows()) {
            if (window.pid != pid || window.width <= 0) {
                continue;
            }
            // wholeWindow stays false, so the place is the content's rectangle inside kwin's
            // output window, not the whole output.
            const WindowPlace place{output_, window.x, window.y, window.width, window.height};
            const bool same = last && last->x == place.x && last->y == place.y &&
                              last->width == place.width && last->height == place.height;
            steady = same ? steady + 1 : 0;
            last = place;
        }
        // Looked at after the whole listing has been gone through; a pass in which the window is
        // absent leaves last and steady as they were.
        if (steady >= 2) {
            return last;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
}

std::optional<WindowFacts> Kwin::describeWindow(pid_t pid)
{
    // An Xwayland client is described from its X11 window, not from KWin's listing.
    if (clients_ == Clients::Xwayland) {
        return describeXWindow(xwayland(), pid);
    }
    for (const KwinWindow& window : windows()) {
        if (window.pid == pid) {
            // The listing has no X11 instance, so that stays unset, and an empty desktopFileName
            // leaves appId unset too.
            WindowFacts facts{window.caption, window.width, window.height, {}, {}};
            if (!window.desktopFileName.empty()) {
                facts.appId = window.desktopFileName;
            }
            return facts;
        }
    }
    return std::nullopt;
}

// Goes by process alone, so each window of pid in the list is asked to close. The script picks the
// list function by KWin version, as LISTING does.
void Kwin::requestClose(const WindowPlace& /*place*/, pid_t pid)
{
    runScript("var windows = workspace.windowList ? workspace.windowList() : "
              "workspace.clientList();\n"
              "for (var i = 0; i < windows.length; ++i) {\n"
              "    if (windows[i].pid == " +
              std::to_string(pid) +
              ") { windows[i].closeWindow(); }\n"
              "}\n");
}

void Kwin::killServer()
{
    // Closed before the kill, for the reason given in the destructor, and set to null so that the
    // destructor does not close it a second time.
    if (xwayland_ != nullptr) {
        XCloseDisplay(xwayland_);
        xwayland_ = nullptr;
    }
    // SIGKILL cannot be caught, so kwin gets no chance to say goodbye to its clients; the wait
    // lets it be gone before the test goes on.
    kwin_->signal(SIGKILL);
    kwin_->waitForExit(milliseconds(5000));
}

}  // namespace testing_support
