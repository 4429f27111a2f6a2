# Debian packages the project needs, and a helper that installs the missing
# ones (through sudo when not root). Sourced by the other scripts.

BUILD_PACKAGES=(cmake g++ make libglfw3-dev libglew-dev libgl-dev libopengl-dev libglx-dev)
RUN_PACKAGES=(libgl1-mesa-dri libglx-mesa0)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xauth openbox x11-xkb-utils xkb-data
               libx11-dev libxtst-dev clang libclang-rt-14-dev)
CHECK_PACKAGES=(clang-tidy cppcheck clang-format)

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
