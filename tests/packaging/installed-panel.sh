#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the two .debs (tolvik-headless, tolvik) on this machine, runs /usr/bin/tolvik as an
# unprivileged user on a virtual X server with a simulated board on a pseudo-terminal, and
# removes the packages again.
# Checks that systemd accepts the user unit, that the settings file lands in the user's
# ~/.config/tolvik/TOLVIK.ini (its folder 0700, nothing written to /usr/bin), that no error
# box appears, that the board gets the stored states replayed when the link opens, and that
# SIGTERM ends the panel with status 0; and that the command line, on the user's own session
# bus, finds that panel and switches a relay.
# Run as root on a machine where tolvik is not installed (CI).
# Usage: tests/packaging/installed-panel.sh build-package/tolvik-headless_1.0-1_amd64.deb \
#            build-package/tolvik_1.0-1_amd64.deb
set -euo pipefail
source "$(dirname "$0")/../../scripts/setup.sh"
tolvik_install_packages xvfb xdotool systemd
debs=()
for deb in "$@"; do debs+=("$(realpath "$deb")"); done
user=${TOLVIK_CHECK_USER:-tolvik-check}
# Generous, so that only a hang fails; nothing here is timed.
patience=30

for package in tolvik tolvik-headless; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        echo "$package is already installed here; this check installs and removes it, so it stops." >&2
        exit 1
    fi
done

created_user=false
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tolvik tolvik-headless >/dev/null 2>&1 || true
    [ -z "${runtime:-}" ] || rm -rf "$runtime"
    if $created_user; then
        userdel -r "$user" 2>/dev/null || true
    fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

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

echo "-- install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null
[ -x /usr/bin/tolvik ] && [ -x /usr/bin/tolvik-board ] || fail "the programs are not installed"
# The user unit as systemd reads it: its keys, its program, its manual page.
systemd-analyze verify /usr/lib/systemd/user/tolvik.service || fail "systemd rejects the unit"
# The template unit, as one named board's instance reads it.
systemd-analyze verify /usr/lib/systemd/user/tolvik@bench2.service ||
    fail "systemd rejects the template unit's instance tolvik@bench2"
grep -qx 'ExecStart=/usr/bin/tolvik serve --board %i' /usr/lib/systemd/user/tolvik@.service ||
    fail "tolvik@.service does not run the named board"

if ! id "$user" >/dev/null 2>&1; then
    useradd --create-home --shell /bin/sh "$user"
    created_user=true
fi
home=$(getent passwd "$user" | cut -d: -f6)
config=$home/.config/tolvik
settings=$config/TOLVIK.ini
[ ! -e "$config" ] || fail "$config exists already; remove it or set TOLVIK_CHECK_USER"

# Qt wants a runtime folder of the user's own, as a login session would have.
runtime=$(mktemp -d)
chown "$user:" "$runtime"
chmod 700 "$runtime"

display=
for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=:$n
        break
    fi
done
[ -n "$display" ] || fail "no free X display number"

# Runs a program as the user, with the user's own environment as a login would give it and
# no session bus. setpriv and env exec what follows, so $! of "${as_user[@]}" ... & is the
# program itself.
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
    env -i -C "$home" HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" QT_QPA_PLATFORM=xcb
    XDG_RUNTIME_DIR="$runtime")

# -noreset: by default Xvfb resets when its last client leaves, and refuses connections while it
# does, so a panel started right after the previous one ended could find no display; a desktop's
# X server, with its other clients, never does that.
"${as_user[@]}" Xvfb "$display" -noreset -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
wait_for "the virtual X server $display is up" test -S "/tmp/.X11-unix/X${display#:}"

board=$home/board
board_log=$(mktemp)
"${as_user[@]}" /usr/bin/tolvik-board "$board" --log >"$board_log" 2>&1 &
pids+=($!)
wait_for "the board simulator is ready" grep -q "^ready " "$board_log"

panel=
panel_env=()
start_panel() {
    "${as_user[@]}" "${panel_env[@]}" /usr/bin/tolvik &
    panel=$!
    pids+=($panel)
    wait_for "the panel's window is on screen" \
        "${as_user[@]}" xdotool search --onlyvisible --name '^TOLVIK v' >/dev/null
}

# An error box is a window titled with the program's name.
expect_no_box() {
    if "${as_user[@]}" xdotool search --onlyvisible --name '^tolvik$' >/dev/null; then
        fail "an error box appeared: $("${as_user[@]}" xdotool search --onlyvisible --name '^tolvik$' getwindowname)"
    fi
}

end_panel() {
    kill -TERM "$panel"
    local status=0
    wait "$panel" || status=$?
    [ "$status" -eq 0 ] || fail "SIGTERM ended the panel with status $status"
}

echo "-- first start: the settings file is the user's own"
start_panel
wait_for "$settings holds the stored value" grep -sqx "Value=0" "$settings"
[ "$(stat -c '%a %U' "$config")" = "700 $user" ] ||
    fail "$config is $(stat -c '%a %U' "$config"), not 700 $user"
[ ! -e /usr/bin/TOLVIK.ini ] || fail "the panel wrote /usr/bin/TOLVIK.ini"
expect_no_box
end_panel
# A signal ends the panel as a logout does: nothing more is saved.
grep -q "^Com=" "$settings" && fail "a signal saved the port into $settings"

echo "-- second start: the board gets the stored states"
# Relays 1, 3, 6 and 8 on; written as the user edits it, with the panel closed.
printf '[Serial]\nCom=%s\n\n[Output]\nValue=165\n' "$board" >"$settings"
start_panel
replay="R1=1s R2=0s R3=1s R4=0s R5=0s R6=1s R7=0s R8=1s"
received() {
    [ "$(grep -oE 'R[0-9]=[01]s' "$board_log" | tr '\n' ' ' | sed 's/ $//')" = "$replay" ]
}
wait_for "the board received the replay $replay (it got: $(grep -oE 'R[0-9]=[01]s' "$board_log" | tr '\n' ' '))" received
expect_no_box
end_panel
grep -qx "Com=$board" "$settings" || fail "$settings lost the board's port"
grep -qx "Value=165" "$settings" || fail "$settings lost the relay states"

echo "-- the command line finds the panel, whose settings are not beside its program"
bus_address=unix:path=$runtime/bus
"${as_user[@]}" dbus-daemon --session --nofork --nosyslog --address="$bus_address" &
pids+=($!)
wait_for "the user's session bus is up" test -S "$runtime/bus"
panel_env=(DBUS_SESSION_BUS_ADDRESS="$bus_address")
start_panel
replays() { [ "$(grep -oE 'R8=1s' "$board_log" | wc -l)" -ge 2 ]; }
wait_for "the board received the replay again" replays
command=("${as_user[@]}" "${panel_env[@]}" /usr/bin/tolvik)
wait_for "tolvik status finds the panel" "${command[@]}" status >/dev/null 2>&1
"${command[@]}" status | grep -qF "$settings" ||
    fail "tolvik status does not name $settings: $("${command[@]}" status 2>&1)"
"${command[@]}" on 2 || fail "tolvik on 2 failed"
wait_for "the board received R2=1s" grep -q 'R2=1s' "$board_log"
expect_no_box
end_panel
grep -qx "Value=167" "$settings" || fail "$settings does not hold relay 2 on: $(grep Value "$settings")"

echo "-- remove"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tolvik tolvik-headless >/dev/null
[ ! -e /usr/bin/tolvik ] || fail "/usr/bin/tolvik is still there after removal"
rm -f "$board_log"
echo "the installed panel works as an unprivileged user"
