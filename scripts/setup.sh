# SPDX-License-Identifier: MIT
# Shared by the scripts: installs what is missing, configures and builds into build/.
# Sourced, not run.

TOLVIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOLVIK_BUILD=${TOLVIK_BUILD:-$TOLVIK_ROOT/build}

# What the panel itself needs to build and run.
TOLVIK_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
    fonts-liberation2
    libsystemd-dev
    libmosquitto-dev
)

# What the tests add: GoogleTest; what the end-to-end tests drive the real window with; the
# session-bus tools (a private dbus-daemon, dbus-run-session and dbus-monitor; busctl; gdbus)
# that script it; and what reads its accessibility tree (the AT-SPI bus launcher and
# registry, pyatspi); python3-dbus for a process that poses as a panel on the bus; the MQTT
# broker, its clients and openssl for the bridge's tests (a broker, a password file, a test CA).
TOLVIK_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    xvfb xdotool x11-utils libx11-dev imagemagick desktop-file-utils
    dbus-daemon dbus-bin systemd libglib2.0-bin
    at-spi2-core python3-pyatspi python3-dbus python3-gi
    mosquitto mosquitto-clients openssl
)
# Node.js and npm for the tests against a second broker and client library (aedes, MQTT.js:
# tests/mqtt-js). Debian's, unless a node and npm are there already: another origin's nodejs
# (NodeSource's) carries its own npm and conflicts with Debian's package of it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    TOLVIK_TEST_PACKAGES+=(nodejs npm)
fi

# What making and checking the Debian package adds (scripts/package, CI): dpkg-shlibdeps and
# dpkg-buildflags, and the checkers of the package, its manual pages, menu entry and metainfo.
TOLVIK_PACKAGE_PACKAGES=(
    dpkg-dev file lintian man-db appstream desktop-file-utils lld
)

tolvik_install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${#missing[@]} Debian packages this needs: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The npm packages of tests/mqtt-js exactly as package-lock.json pins them.
tolvik_install_node_modules() {
    (cd "$TOLVIK_ROOT/tests/mqtt-js" && npm ci --no-audit --no-fund --loglevel=error)
}

# Configures build/ (RelWithDebInfo unless the cache says otherwise); extra cmake arguments
# are passed on.
tolvik_configure() {
    local type=()
    [ -f "$TOLVIK_BUILD/CMakeCache.txt" ] || type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    cmake -S "$TOLVIK_ROOT" -B "$TOLVIK_BUILD" -G Ninja "${type[@]}" "$@" >/dev/null
}
