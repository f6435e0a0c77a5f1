#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the headless package is headless. Its dependency closure, as apt resolves it,
# holds no GUI library package (Qt Gui or Widgets, X11, OpenGL, EGL). Then its files, unpacked
# into a folder (not installed), run with Qt's GUI libraries, X11, OpenGL, EGL and fontconfig
# hidden from the process: each replaced by an empty file in a mount namespace of its own
# (unshare). There `tolvik serve` drives a simulated board on a pseudo-terminal, found by the
# command line (status, on) over a private session bus; its memory maps hold none of those
# libraries; `tolvik` without a command says that the window is not installed; SIGTERM ends the
# service with status 0. Where no mount namespace can be made, the libraries stay in place and
# the script says so; the rest still runs.
# Usage: tests/packaging/headless-package.sh build-package/tolvik-headless_1.0-1_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
# Generous, so that only a hang fails; nothing here is timed.
patience=30
# The libraries a headless panel must never load, as file names and as Debian packages.
gui_files='libQt6Gui\.so|libQt6Widgets\.so|libX11\.so|libxcb\.so|libGL\.so|libGLX|libOpenGL\.so|libEGL\.so|libfontconfig\.so'
gui_packages='^(libqt6gui6|libqt6widgets6|libx11-6|libxcb1|libgl1|libglx0|libopengl0|libegl1|libfontconfig1)$'

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ -z "${TOLVIK_GUI_HIDDEN:-}" ]; then
    echo "-- dependency closure of $(basename "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/^ *//; s/[ (|].*//')
    # Depends and Pre-Depends only: what apt installs with the package.
    closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances $depends | grep -v '^ ' | tr -d '<>' | sort -u)
    [ "$(echo "$closure" | wc -l)" -gt 10 ] ||
        fail "apt-cache resolved too little to judge (is the package list there? apt-get update): $closure"
    if gui=$(echo "$closure" | grep -E "$gui_packages"); then
        fail "the headless package pulls in GUI libraries: $(echo $gui)"
    fi
    echo "$(echo "$closure" | wc -l) packages, none of them a GUI library"

    # Hiding files needs a mount namespace, which an unprivileged user gets with a user
    # namespace of its own; a machine that allows neither runs the rest without hiding them.
    if reason=$(unshare --mount --map-root-user true 2>&1); then
        TOLVIK_GUI_HIDDEN=1 exec unshare --mount --map-root-user "$0" "$@"
    fi
    echo "SKIP hiding the GUI libraries: no mount namespace here ($reason); the memory maps are still checked" >&2
    TOLVIK_GUI_HIDDEN=0
fi

scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# Waits until the command succeeds; fails naming what did not happen.
wait_for() {
    local what=$1
    shift
    local deadline=$((SECONDS + patience))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "after ${patience} s: $what"
        sleep 0.1
    done
}

if [ "$TOLVIK_GUI_HIDDEN" = 1 ]; then
    echo "-- the GUI libraries hidden in this mount namespace"
    : >"$scratch/empty"
    hidden=0
    for file in $(find /usr/lib /lib -maxdepth 2 -type f -regextype egrep -regex ".*/($gui_files).*" |
        xargs -r realpath | sort -u); do
        mount --bind "$scratch/empty" "$file"
        hidden=$((hidden + 1))
    done
    [ "$hidden" -gt 0 ] || fail "no GUI library found to hide: the check would prove nothing"
    echo "$hidden library files replaced by an empty one"
fi

echo "-- the unpacked package"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/tolvik
[ -x "$program" ] && [ -x "$root/usr/bin/tolvik-board" ] || fail "the programs are not in the package"

export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$scratch/bus" 2>/dev/null &
pids+=($!)
wait_for "the session bus is up" test -S "$scratch/bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/bus
unset DISPLAY WAYLAND_DISPLAY

board=$scratch/board
board_log=$scratch/board.log
"$root/usr/bin/tolvik-board" "$board" --log >"$board_log" 2>&1 &
pids+=($!)
wait_for "the board simulator is ready" grep -q "^ready " "$board_log"

# The unpacked program's folder is writable, so its settings file lies beside it.
printf '[Serial]\nCom=%s\n\n[Output]\nValue=1\n' "$board" >"$root/usr/bin/TOLVIK.ini"

echo "-- tolvik serve and the command line"
"$program" serve 2>"$scratch/serve.log" &
service=$!
pids+=($service)
wait_for "the board received the replay" grep -q 'R1=1s' "$board_log"
wait_for "tolvik status finds the service" "$program" status >"$scratch/status" 2>&1
grep -q 'link: open' "$scratch/status" || fail "tolvik status: $(cat "$scratch/status")"
"$program" on 3 || fail "tolvik on 3 failed"
wait_for "the board received R3=1s" grep -q 'R3=1s' "$board_log"
grep -qx 'Value=5' "$root/usr/bin/TOLVIK.ini" || fail "the settings file lacks relay 3 on"

if mapped=$(grep -oE '/[^ ]+' "/proc/$service/maps" | sort -u | grep -E "/($gui_files)"); then
    fail "tolvik serve maps GUI libraries: $mapped"
fi
# A command is over too soon to read its maps: the loader itself lists every library it loads.
LD_DEBUG=files "$program" status >/dev/null 2>"$scratch/loaded" || fail "tolvik status failed"
grep -q 'file=libQt6Core' "$scratch/loaded" || fail "the loader listed no libraries"
if loaded=$(grep -oE 'file=[^ ]+' "$scratch/loaded" | sort -u | grep -E "=($gui_files)"); then
    fail "tolvik status loads GUI libraries: $loaded"
fi

echo "-- tolvik without a command"
status=0
"$program" >"$scratch/window.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "tolvik without a window library ended with $status: $(cat "$scratch/window.out")"
grep -q 'the window is not installed' "$scratch/window.out" ||
    fail "tolvik without a window library says: $(cat "$scratch/window.out")"

kill -TERM "$service"
status=0
wait "$service" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended the service with status $status: $(cat "$scratch/serve.log")"
echo "the headless package runs without a GUI library"
