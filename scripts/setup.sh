# Shared by scripts/run and scripts/test: installs what the build needs, then builds into build/.
# Sourced, not run.

TOLVIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOLVIK_BUILD=${TOLVIK_BUILD:-$TOLVIK_ROOT/build}

TOLVIK_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
    fonts-liberation2
    libgtest-dev libgmock-dev
)

# What the end-to-end tests drive the real window with, and read its accessibility tree
# with (a private session bus, the AT-SPI bus launcher and registry, pyatspi).
TOLVIK_TEST_PACKAGES=(
    xvfb xdotool x11-utils imagemagick desktop-file-utils
    dbus-daemon at-spi2-core python3-pyatspi
)

tolvik_install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

tolvik_build() {
    cmake -S "$TOLVIK_ROOT" -B "$TOLVIK_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$TOLVIK_BUILD"
}
