// Keeping the tests off the desktop session of whoever runs them.
//
// Started from a terminal of a desktop, the tests inherit DISPLAY,
// WAYLAND_DISPLAY, XDG_SESSION_TYPE and XDG_RUNTIME_DIR of the user's own
// session, and GLFW 3.4 connects to $XDG_RUNTIME_DIR/wayland-0 even with
// WAYLAND_DISPLAY unset. So no child of the harness inherits any of them:
// each gets the test process's own runtime and cache folders instead, and
// a display only where a test names one.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The variables through which a program finds a desktop session, a session
// bus, or caches and temporary folders it would share with other runs.
const std::vector<std::string>& sessionVariables();

// What every child starts with in their place: a private XDG_RUNTIME_DIR
// (mode 0700, with no compositor socket in it), XDG_CACHE_HOME and TMPDIR,
// all made for this test process and removed when it ends.
const Environment& privateSession();

// The private folders themselves.
const std::filesystem::path& privateRuntimeDir();

// For tests that use GLFW in their own process: replaces this process's
// session variables with the private ones and the test server's DISPLAY.
void enterTestSession(const std::string& displayName);

}  // namespace testing_support
