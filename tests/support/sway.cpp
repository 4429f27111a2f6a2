// Starting sway for the tests and reading its tree.
#include "sway.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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

// A folder for sway's sockets that its user owns, mode 0700. Under root it
// cannot live in the private session, which nobody else may enter.
fs::path makeRuntimeFolder()
{
    const fs::path base = runningAsRoot() ? fs::path("/tmp") : fs::temp_directory_path();
    std::string pattern = (base / "tollivane-sway-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for sway's runtime folder");
    }
    if (runningAsRoot() && chown(pattern.c_str(), NOBODY, NOGROUP) != 0) {
        throw std::runtime_error("cannot hand sway's runtime folder to nobody");
    }
    return pattern;
}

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
void collectViews(const Json& node, std::vector<Json>& views)
{
    if (node["pid"].kind() == Json::Kind::Number) {
        views.push_back(node);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const Json& child : node[children].array()) {
            collectViews(child, views);
        }
    }
}

}  // namespace

Sway::Sway(const Options& options)
    : NestedCompositor(options.clients, options.keymapLayout), runtime_(makeRuntimeFolder())
{
    runtimeFolder_ = runtime_.string();
    // sway reads the key codes with the layout its configuration names, the
    // outer server's.
    const std::string xwayland = clients_ == Clients::Xwayland ? "enable" : "disable";
    writeOwned(runtime_ / "config", "output * resolution " + std::to_string(OUTPUT_WIDTH) + "x" +
                                        std::to_string(OUTPUT_HEIGHT) +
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
    // Its log to a file: a pipe nobody reads could fill and stop it.
    process.argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", (runtime_ / "sway.log").string()};
    if (runningAsRoot()) {
        process.argv.insert(process.argv.end(),
                            {"setpriv", "--reuid=" + std::to_string(NOBODY),
                             "--regid=" + std::to_string(NOGROUP), "--clear-groups"});
    }
    process.argv.insert(process.argv.end(), {"sway", "--config", (runtime_ / "config").string()});
    process.setEnv = {{"DISPLAY", outer_.displayName()},
                      {"XDG_RUNTIME_DIR", runtime_.string()},
                      {"HOME", runtime_.string()},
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
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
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
        for (const auto& entry : fs::directory_iterator(runtime_, ignored)) {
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
        const fs::path answer = runtime_ / "display";
        auto asked = Clock::now() - milliseconds(1000);
        while (readFile(answer).empty()) {
            if (Clock::now() >= deadline) {
                throw std::runtime_error("sway named no Xwayland display within 30 s:\n" + log());
            }
            if (Clock::now() - asked >= milliseconds(1000)) {
                swaymsg({"exec", "printenv DISPLAY > " + answer.string()});
                asked = Clock::now();
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        xwaylandDisplay_ = readFile(answer);
        xwaylandDisplay_.erase(xwaylandDisplay_.find_last_not_of('\n') + 1);
        if (runningAsRoot()) {
            // Xwayland lets in its own user's clients alone, and sway's user
            // is nobody: let the tests' user in too, as that user.
            const fs::path granted = runtime_ / "granted";
            asked = Clock::now() - milliseconds(1000);
            while (!fs::exists(granted)) {
                if (Clock::now() >= deadline) {
                    throw std::runtime_error("xhost did not let root into sway's Xwayland:\n" +
                                             log());
                }
                if (Clock::now() - asked >= milliseconds(1000)) {
                    swaymsg({"exec", "xhost +si:localuser:root && touch " + granted.string()});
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
    return readFile(runtime_ / "sway.log");
}

std::optional<Json> Sway::windowNode(pid_t pid)
{
    std::vector<Json> views;
    collectViews(Json::parse(swaymsg({"-t", "get_tree"})), views);
    for (const Json& view : views) {
        if (static_cast<pid_t>(view["pid"].number()) == pid) {
            return view;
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
        if (const auto node = windowNode(pid); node && (*node)["visible"].boolean()) {
            const Json& rect = (*node)["rect"];
            const Json& inner = (*node)["window_rect"];
            const WindowPlace place{output_,
                                    static_cast<int>(rect["x"].number() + inner["x"].number()),
                                    static_cast<int>(rect["y"].number() + inner["y"].number()),
                                    static_cast<int>(inner["width"].number()),
                                    static_cast<int>(inner["height"].number())};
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
    facts.title = (*node)["name"].string();
    facts.width = static_cast<int>((*node)["window_rect"]["width"].number());
    facts.height = static_cast<int>((*node)["window_rect"]["height"].number());
    // A native window's app_id; an X window's class and instance.
    if ((*node)["app_id"].kind() == Json::Kind::String) {
        facts.appId = (*node)["app_id"].string();
    }
    const Json& properties = (*node)["window_properties"];
    if (properties["class"].kind() == Json::Kind::String) {
        facts.appId = properties["class"].string();
        facts.instance = properties["instance"].string();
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
