#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the example timer units in packaging/timers as systemd reads them: each timer and its
# service pass `systemd-analyze --user verify` (with the program's path filled in by a stand-in
# that exists), and each OnCalendar= passes `systemd-analyze calendar`.
# Usage: tests/packaging/check-timer-units.sh SOURCE_DIR/packaging/timers
set -euo pipefail
units=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A user manager needs a runtime folder of its own, even to verify.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir "$work/units"
program="$work/tolvik"
printf '#!/bin/sh\nexit 0\n' >"$program"
chmod +x "$program"

timers=("$units"/*.timer)
[[ -e ${timers[0]} ]] || fail "no timer in $units"
for timer in "${timers[@]}"; do
    name=$(basename "$timer" .timer)
    template="$units/$name.service.in"
    if [[ ! -f $template ]]; then
        fail "$name.timer has no $name.service.in beside it"
        continue
    fi
    cp "$timer" "$work/units/"
    sed "s|@TOLVIK_PROGRAM@|$program|g" "$template" >"$work/units/$name.service"
    grep -q '^ExecStart='"$program"' ' "$work/units/$name.service" ||
        fail "$name.service does not start the program: $(grep ExecStart= "$work/units/$name.service")"
    grep -Eq "^ExecStart=$program (--port [^ ]+ )?(on|off|pulse) " "$work/units/$name.service" ||
        fail "$name.service does not call tolvik on, off or pulse"

    echo "-- systemd-analyze --user verify $name.timer $name.service"
    (cd "$work/units" && systemd-analyze --user --man=no verify "$name.timer" "$name.service") ||
        fail "$name: systemd-analyze verify reported the above"

    calendars=$(sed -n 's/^OnCalendar=//p' "$timer")
    [[ -n $calendars ]] || fail "$name.timer has no OnCalendar="
    while IFS= read -r calendar; do
        [[ -n $calendar ]] || continue
        echo "-- systemd-analyze calendar '$calendar'"
        systemd-analyze calendar "$calendar" >/dev/null || fail "$name.timer: OnCalendar=$calendar"
    done <<<"$calendars"
done

# The check must see a broken unit: one with a calendar systemd cannot read.
sed 's/^OnCalendar=.*/OnCalendar=Mon..Fri 26:30/' "${timers[0]}" >"$work/units/broken.timer"
printf '[Unit]\nDescription=broken\n[Service]\nType=oneshot\nExecStart=%s on 3\n' "$program" \
    >"$work/units/broken.service"
if (cd "$work/units" && systemd-analyze --user --man=no verify broken.timer broken.service) \
    >/dev/null 2>&1; then
    fail "systemd-analyze verify passed a timer with a calendar it cannot read"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all timer units pass"
