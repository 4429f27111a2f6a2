// The private session every test child runs in.
#include "session.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "scratch_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// One set per test process, made on first use in the process's folder, and
// removed with it at exit.
class PrivateFolders {
public:
    PrivateFolders()
    {
        root_ = makeFolder("session-");
        runtime_ = root_ / "runtime";
        cache_ = root_ / "cache";
        temporary_ = root_ / "tmp";
        fs::create_directory(runtime_);
        fs::create_directory(cache_);
        fs::create_directory(temporary_);
        if (chmod(runtime_.c_str(), 0700) != 0) {
            throw std::runtime_error("chmod failed for the tests' runtime folder");
        }
        environment_ = {
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"XDG_CACHE_HOME", cache_.string()},
            // Tools such as lintian leave their temporary files behind.
            {"TMPDIR", temporary_.string()},
            // A session of X11 by default; a Wayland test says otherwise.
            {"XDG_SESSION_TYPE", "x11"},
        };
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    const fs::path& runtime() const { return runtime_; }
    const Environment& environment() const { return environment_; }

private:
    fs::path root_;
    fs::path runtime_;
    fs::path cache_;
    fs::path temporary_;
    Environment environment_;
};

const PrivateFolders& folders()
{
    static const PrivateFolders instance;
    return instance;
}

}  // namespace

const std::vector<std::string>& sessionVariables()
{
    static const std::vector<std::string> names = {
        "DISPLAY",
        "WAYLAND_DISPLAY",
        "WAYLAND_SOCKET",
        "XDG_SESSION_TYPE",
        "XDG_RUNTIME_DIR",
        "XAUTHORITY",
        "DBUS_SESSION_BUS_ADDRESS",
        "XDG_CACHE_HOME",
        "MESA_SHADER_CACHE_DIR",
        "TMPDIR",
    };
    return names;
}

const Environment& privateSession()
{
    return folders().environment();
}

const fs::path& privateRuntimeDir()
{
    return folders().runtime();
}

void enterTestSession(const std::string& displayName)
{
    for (const auto& name : sessionVariables()) {
        unsetenv(name.c_str());
    }
    for (const auto& [name, value] : privateSession()) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    setenv("DISPLAY", displayName.c_str(), 1);
}

}  // namespace testing_support
