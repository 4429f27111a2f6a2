# Debian packages the project needs, and a helper that installs the missing
# ones (through sudo when not root; without sudo it prints the command to run
# as root and fails). Sourced by the other scripts.

# What the program builds with: the Build-Depends of debian/control, less
# debhelper (its compatibility level), which only the Debian package's build
# needs, with Debian's build-essential, which a source package never names
# (dpkg-dev among it: dpkg-buildflags gives the optimised builds Debian's
# hardening flags).
debian_build_depends() {
    awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
         on && /^[ \t]/ { print; next }
         { on = 0 }' "$(dirname "${BASH_SOURCE[0]}")/../debian/control" |
        tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/[[:space:]]//g' |
        sed -e '/^$/d' -e '/^debhelper-compat$/d'
}
mapfile -t BUILD_PACKAGES < <(debian_build_depends)
BUILD_PACKAGES=(build-essential "${BUILD_PACKAGES[@]}")
RUN_PACKAGES=(libgl1-mesa-dri libglx-mesa0)
# debhelper: the package tests build the Debian packages with
# dpkg-buildpackage; man-db: a test renders the man page; lintian, devscripts
# (hardening-check), desktop-file-utils and appstream check the package;
# dex and xterm start its menu entry as a desktop would; weston (with
# Xwayland, and the libdecor plugin a desktop has) and sway are the Wayland
# desktops; xhost lets the tests into the Xwayland of sway's own user;
# nlohmann-json3-dev reads sway's tree and KWin scripts' listings;
# kwin-wayland is KDE's, driven through its scripting interface on a session
# bus of its own (dbus-daemon, and gdbus from libglib2.0-bin); mutter is
# GNOME's, driven through its RemoteDesktop interface from python3-gi with
# PipeWire beside it, its key codes worked out with libxkbcommon-dev.
TEST_PACKAGES=(debhelper libgtest-dev libbenchmark-dev nlohmann-json3-dev xvfb xauth openbox
               x11-xkb-utils xkb-data libx11-dev libxtst-dev man-db
               lintian devscripts desktop-file-utils appstream dex xterm
               weston xwayland libdecor-0-plugin-1-cairo sway x11-xserver-utils
               kwin-wayland dbus-daemon libglib2.0-bin
               mutter pipewire python3-gi gir1.2-glib-2.0 libxkbcommon-dev pkgconf)
# GNOME's libdecor plugin (gtk), whose title bar the mutter row checks, on
# Debian 13. Debian 12 has the cairo one alone (and its GLFW joins a Wayland
# session through Xwayland, where mutter draws the frame itself). On testing
# the plugin's GTK loads its images through glycin, which in a system where
# bubblewrap cannot make a sandbox (a chroot, as CI's) says so on every
# program's standard error: there the cairo plugin stands in.
if grep -qs '^VERSION_CODENAME=trixie$' /etc/os-release; then
    TEST_PACKAGES+=(libdecor-0-plugin-1-gtk)
fi
# clang and its libFuzzer runtime, for scripts/fuzz (the runtime's package
# has this name on Debian 12 and 13 alike).
FUZZ_PACKAGES=(clang libclang-rt-dev)
CHECK_PACKAGES=(clang-tidy cppcheck clang-format)
# Everything the test command needs: the program's packages and the tests'.
ALL_PACKAGES=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
              "${FUZZ_PACKAGES[@]}" "${CHECK_PACKAGES[@]}")

# How long, in seconds, to wait for another apt or dpkg to finish.
PACKAGE_LOCK_WAIT=600

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        # Compared whole: grep -q would stop reading early, and under
        # pipefail dpkg-query's SIGPIPE would count the package as missing.
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            {
                echo "Missing packages: ${missing[*]}"
                echo "sudo is not installed, so they cannot be installed from here. As root, run:"
                echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
            } >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    # On a desktop fresh from install, unattended upgrades often hold the
    # package manager's lock for a while: wait for it rather than fail.
    local wait=(-o "DPkg::Lock::Timeout=$PACKAGE_LOCK_WAIT")
    if fuser /var/lib/dpkg/lock-frontend >/dev/null 2>&1; then
        echo "The package manager is busy (unattended upgrades?); waiting up to" \
            "$((PACKAGE_LOCK_WAIT / 60)) minutes for it."
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -q \
        --no-install-recommends "${missing[@]}"
}
