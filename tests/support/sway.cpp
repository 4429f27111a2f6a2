// Starting sway for the tests and reading its tree.
#include "sway.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "scratch_dir.h"
#include "x_window.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The user sway runs as when the tests run as root.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

bool runningAsRoot()
{
    return geteuid() == 0;
}

// How sway is kept apart from every other X server on the machine. Its
// Xwayland tries only displays :0 to :32, and skips each whose lock file in
// /tmp names a live server, whatever network namespace it is in; with that
// many servers about (other suites, other users' sessions) it finds none.
// So where the kernel allows, sway runs in mount and network namespaces of
// its own: a /tmp of its own with no X lock files in it (the folders of the
// real /tmp bound in, so every path of the tests stays valid), and abstract
// sockets of its own. The programs on it join those namespaces. A user
// needs user namespaces for that (on since Debian 11); where they are
// off, sway shares the machine's displays as any program does.
std::vector<std::string> namespaceCommand()
{
    if (runningAsRoot()) {
        return {"unshare", "--mount", "--net", "--propagation", "private"};
    }
    return {"unshare", "--user", "--map-current-user", "--keep-caps",
            "--mount", "--net",  "--propagation",      "private"};
}

bool namespacesWork()
{
    static const bool work = [] {
        ProcessOptions probe;
        probe.argv = namespaceCommand();
        probe.argv.insert(probe.argv.end(), {"/bin/sh", "-c", "mount -t tmpfs tollivane /tmp"});
        probe.out = probe.err = Stream::Discarded;
        Process process(probe);
        return process.waitForExit(milliseconds(10000)) == 0;
    }();
    return work;
}

// Whether display :N is free for an Xwayland here, as wlroots judges it: no
// lock file of a live server, and its abstract socket not bound.
bool displayFree(int number)
{
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (FILE* file = std::fopen(lock.c_str(), "re")) {
        int holder = 0;
        const bool read = std::fscanf(file, "%d", &holder) == 1;
        std::fclose(file);
        if (!read || kill(holder, 0) == 0 || errno != ESRCH) {
            return false;
        }
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const bool bound =
        bind(fd, reinterpret_cast<const sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
    close(fd);
    return bound;
}

// Run in the new namespaces, then the command in its arguments: a new
// /tmp, the old one's folders bound into it (but X's own), the outer
// server's socket, and sway's runtime folder where its user can reach it.
// The old /tmp stays reachable as the working directory while the new one
// covers it; mount -c keeps the relative paths relative to it.
const char* const PRIVATE_TMP_SCRIPT = R"(set -e
outer_socket=$1 runtime=$2 inside=$3
shift 3
cd /tmp
mount -t tmpfs -o mode=1777 tollivane /tmp
for entry in * .[!.]*; do
    if [ -d "$entry" ] && [ ! -L "$entry" ] && [ "$entry" != .X11-unix ]; then
        mkdir "/tmp/$entry" && mount -c --bind "$entry" "/tmp/$entry" || true
    fi
done
mkdir -m 1777 /tmp/.X11-unix
: >"/tmp/.X11-unix/$outer_socket"
mount -c --bind ".X11-unix/$outer_socket" "/tmp/.X11-unix/$outer_socket"
mkdir "$inside"
mount -c --bind "$runtime" "$inside"
cd /
exec "$@" 2>"$inside/sway.log"
)";

// Where sway's runtime folder shows inside its namespaces.
const char* const INSIDE_RUNTIME = "/tmp/tollivane-sway";

// A folder for sway's sockets that its user owns, mode 0700: in the test
// process's folder, but for root without namespaces, where nobody must be
// able to reach it in /tmp (the process's folder lets in root alone).
fs::path makeRuntimeFolder(bool isolated)
{
    fs::path folder;
    if (runningAsRoot() && !isolated) {
        std::string pattern = "/tmp/tollivane-sway-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for sway's runtime folder");
        }
        folder = pattern;
    } else {
        folder = makeFolder("sway-");
    }
    if (runningAsRoot() && chown(folder.c_str(), NOBODY, NOGROUP) != 0) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw std::runtime_error("cannot hand sway's runtime folder to nobody");
    }
    return folder;
}

}  // namespace

OwnedFolder::~OwnedFolder()
{
    if (!path.empty()) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

namespace {

void writeOwned(const fs::path& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    file.close();
    if (!file || (runningAsRoot() && chown(path.c_str(), NOBODY, NOGROUP) != 0)) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every window node of the tree, tiled or floating, in order.
void collectViews(const nlohmann::json& node, std::vector<nlohmann::json>& views)
{
    if (node.contains("pid") && node["pid"].is_number()) {
        views.push_back(node);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const auto& child : node[children]) {
                collectViews(child, views);
            }
        }
    }
}

int integer(const nlohmann::json& value)
{
    return static_cast<int>(value.get<double>());
}

// A string member, or nothing where the node has none (or null).
std::optional<std::string> text(const nlohmann::json& node, const char* name)
{
    if (node.contains(name) && node[name].is_string()) {
        return node[name].get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

bool Sway::xwaylandFindsADisplay(Clients clients)
{
    if (clients == Clients::Native || namespacesWork()) {
        return true;
    }
    for (int number = 0; number <= LAST_XWAYLAND_DISPLAY; ++number) {
        if (displayFree(number)) {
            return true;
        }
    }
    return false;
}

Sway::Sway(const Options& options)
    : NestedCompositor(options.clients, options.keymapLayout), isolated_(namespacesWork()),
      runtime_(makeRuntimeFolder(isolated_)),
      inside_(isolated_ ? fs::path(INSIDE_RUNTIME) : runtime_.path)
{
    runtimeFolder_ = inside_.string();
    // sway reads the key codes with the layout its configuration names, the
    // outer server's.
    const std::string xwayland = clients_ == Clients::Xwayland ? "enable" : "disable";
    writeOwned(runtime_.path / "config", "output * resolution " + std::to_string(OUTPUT_WIDTH) +
                                             "x" + std::to_string(OUTPUT_HEIGHT) +
                                             " position 0 0\n"
                                             "input type:keyboard xkb_layout " +
                                             options.keymapLayout +
                                             "\n"
                                             "xwayland " +
                                             xwayland +
                                             "\n"
                                             "focus_follows_mouse no\n"
                                             "default_border normal\n"
                                             "for_window [title=\".*\"] floating enable\n");
    ProcessOptions process;
    if (isolated_) {
        process.argv = namespaceCommand();
        process.argv.insert(process.argv.end(), {"/bin/sh", "-c", PRIVATE_TMP_SCRIPT, "sh",
                                                 "X" + outer_.displayName().substr(1),
                                                 runtime_.path.string(), inside_.string()});
    } else {
        // Its log to a file: a pipe nobody reads could fill and stop it.
        process.argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", (inside_ / "sway.log").string()};
    }
    if (runningAsRoot()) {
        process.argv.insert(process.argv.end(),
                            {"setpriv", "--reuid=" + std::to_string(NOBODY),
                             "--regid=" + std::to_string(NOGROUP), "--clear-groups"});
    }
    process.argv.insert(process.argv.end(), {"sway", "--config", (inside_ / "config").string()});
    process.setEnv = {{"DISPLAY", outer_.displayName()},
                      {"XDG_RUNTIME_DIR", inside_.string()},
                      {"HOME", inside_.string()},
                      {"WLR_BACKENDS", "x11"},
                      {"WLR_RENDERER", "pixman"}};
    process.out = process.err = Stream::Discarded;
    sway_ = std::make_unique<Process>(process);
    waitUntilReady();
}

Sway::~Sway()
{
    if (sway_) {
        sway_->signal(SIGTERM);
        sway_->waitForExit(milliseconds(3000));
        sway_.reset();
    }
}

std::vector<std::string> Sway::launchPrefix(const std::string& workingDirectory) const
{
    if (!isolated_) {
        return {};
    }
    std::vector<std::string> prefix = {"nsenter", "--target", std::to_string(sway_->pid())};
    if (!runningAsRoot()) {
        prefix.insert(prefix.end(), {"--user", "--preserve-credentials"});
    }
    // --root: sway's own, which a chroot's mount namespace would otherwise
    // not give (setns puts a process at the namespace's real root).
    prefix.insert(prefix.end(), {"--mount", "--net", "--root", "--wd=" + workingDirectory});
    return prefix;
}

void Sway::waitUntilReady()
{
    const auto deadline = Clock::now() + READY_TIMEOUT;
    Display* display = outer_.connection();
    for (;;) {
        if (!sway_->running()) {
            throw std::runtime_error("sway ended at start-up:\n" + log());
        }
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(runtime_.path, ignored)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_socket() && name.rfind("wayland-", 0) == 0) {
                socket_ = name;
            } else if (entry.is_socket() && name.rfind("sway-ipc.", 0) == 0) {
                ipcSocket_ = entry.path().string();
            }
        }
        output_ = shownOutput();
        if (!socket_.empty() && !ipcSocket_.empty() && output_ != 0) {
            break;
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("sway was not ready within 30 s:\n" + log());
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (clients_ == Clients::Xwayland) {
        // sway gives its own children the Xwayland display; ask one, again
        // now and then: early on, sway may not have it yet.
        const fs::path answer = runtime_.path / "display";
        auto asked = Clock::now() - milliseconds(1000);
        while (readFile(answer).empty()) {
            if (Clock::now() >= deadline) {
                throw std::runtime_error("sway named no Xwayland display within 30 s:\n" + log());
            }
            if (Clock::now() - asked >= milliseconds(1000)) {
                swaymsg({"exec", "printenv DISPLAY > " + (inside_ / "display").string()});
                asked = Clock::now();
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        xwaylandDisplay_ = readFile(answer);
        xwaylandDisplay_.erase(xwaylandDisplay_.find_last_not_of('\n') + 1);
        if (runningAsRoot()) {
            // Xwayland lets in its own user's clients alone, and sway's user
            // is nobody: let the tests' user in too, as that user.
            const fs::path granted = runtime_.path / "granted";
            asked = Clock::now() - milliseconds(1000);
            while (!fs::exists(granted)) {
                if (Clock::now() >= deadline) {
                    throw std::runtime_error("xhost did not let root into sway's Xwayland:\n" +
                                             log());
                }
                if (Clock::now() - asked >= milliseconds(1000)) {
                    swaymsg({"exec", "xhost +si:localuser:root && touch " +
                                         (inside_ / "granted").string()});
                    asked = Clock::now();
                }
                std::this_thread::sleep_for(milliseconds(20));
            }
        }
    }
    focusWindow(display, output_);
    movePointer(display, output_, OUTPUT_WIDTH / 2, OUTPUT_HEIGHT / 2);
}

std::string Sway::swaymsg(const std::vector<std::string>& arguments)
{
    ProcessOptions options;
    options.argv = {"swaymsg", "--socket", ipcSocket_};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    return runToEnd(options, TOOL_TIMEOUT);
}

std::string Sway::log() const
{
    return readFile(runtime_.path / "sway.log");
}

std::optional<nlohmann::json> Sway::windowNode(pid_t pid)
{
    std::vector<nlohmann::json> views;
    collectViews(nlohmann::json::parse(swaymsg({"-t", "get_tree"})), views);
    for (const auto& view : views) {
        if (view["pid"].get<pid_t>() == pid) {
            // In place: nlohmann-json 3.11.3 converts itself to an optional
            // too, which GCC 16 finds ambiguous.
            return std::optional<nlohmann::json>(std::in_place, view);
        }
    }
    return std::nullopt;
}

std::optional<WindowPlace> Sway::findWindow(pid_t pid, milliseconds timeout,
                                            const std::function<bool()>& keepWaiting)
{
    // The content's place: the container's, plus the window's inside it
    // (below the title bar sway draws). It counts once it holds still.
    const auto deadline = Clock::now() + timeout;
    std::optional<WindowPlace> last;
    int steady = 0;
    while (Clock::now() < deadline && keepWaiting()) {
        if (const auto node = windowNode(pid); node && node->value("visible", false)) {
            const auto& rect = (*node)["rect"];
            const auto& inner = (*node)["window_rect"];
            const WindowPlace place{output_, integer(rect["x"]) + integer(inner["x"]),
                                    integer(rect["y"]) + integer(inner["y"]),
                                    integer(inner["width"]), integer(inner["height"])};
            const bool same = last && last->x == place.x && last->y == place.y &&
                              last->width == place.width && last->height == place.height;
            steady = same && place.width > 0 ? steady + 1 : 0;
            last = place;
            if (steady >= 3) {
                return last;
            }
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
}

std::optional<WindowFacts> Sway::describeWindow(pid_t pid)
{
    const auto node = windowNode(pid);
    if (!node) {
        return std::nullopt;
    }
    WindowFacts facts;
    facts.title = text(*node, "name").value_or("");
    facts.width = integer((*node)["window_rect"]["width"]);
    facts.height = integer((*node)["window_rect"]["height"]);
    // A native window's app_id; an X window's class and instance.
    facts.appId = text(*node, "app_id");
    if (node->contains("window_properties")) {
        const auto& properties = (*node)["window_properties"];
        if (const auto className = text(properties, "class")) {
            facts.appId = className;
            facts.instance = text(properties, "instance");
        }
    }
    return facts;
}

void Sway::requestClose(const WindowPlace& /*place*/, pid_t pid)
{
    swaymsg({"[pid=" + std::to_string(pid) + "]", "kill"});
}

void Sway::killServer()
{
    sway_->signal(SIGKILL);
    sway_->waitForExit(milliseconds(5000));
}

}  // namespace testing_support
