# SPDX-License-Identifier: MIT
# The headless package's figures, sourced by scripts/bench once its session bus is up: the
# programs as the package installs them (unpacked from the .debs scripts/package makes), beside
# baselines measured in the same run.
#   - `tolvik toggle 1`, a whole command's wall time, beside `busctl --user call` of Toggle on
#     the same service;
#   - the resident memory of `tolvik serve` with the board open, beside a bare Qt Core program
#     holding a name on the same bus (bench/bare_service);
#   - the installed size of the headless package with everything apt installs for it, beside the
#     window package's.
# Uses scripts/bench's note, field, median, print_table, $RESULTS, $scratch and $BENCH_BUILD.

# Wall time of one run of a command, in milliseconds; the command's output is dropped.
wall_ms() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || return 1
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) * 1000 }'
}

# VmRSS of a process, in KiB.
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# The packages apt installs for the given ones (Depends and Pre-Depends, recursively), one a
# line, the given ones among them.
closure() {
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances "$@" | grep -v '^ ' | tr -d '<>' | sort -u
}

# The sum of the Installed-Size (KiB) of the named packages, as apt's lists give it; virtual
# names have none.
installed_kib() {
    { apt-cache show --no-all-versions "$@" 2>/dev/null || true; } |
        awk '/^Installed-Size:/ { sum += $2 } END { print sum + 0 }'
}

# A .deb's Depends as package names, leaving out $2 (a package of ours that apt does not know).
depends_of() {
    dpkg-deb -f "$1" Depends | tr ',' '\n' | sed -E 's/^ *//; s/[ (|].*//' | grep -vx "${2:-}"
}

headless_figures() {
    note "the headless package: tolvik toggle beside busctl, the service's memory, closures"
    local debs
    mapfile -t debs < <("$TOLVIK_ROOT/scripts/package")
    local headless=${debs[0]} window=${debs[1]}
    local root=$scratch/headless
    dpkg-deb -x "$headless" "$root"
    local program=$root/usr/bin/tolvik
    local board=$scratch/headless-board
    "$root/usr/bin/tolvik-board" "$board" >"$scratch/headless-board.log" 2>&1 &
    local board_pid=$!
    for _ in $(seq 100); do
        grep -q '^ready ' "$scratch/headless-board.log" && break
        sleep 0.1
    done
    printf '[Serial]\nCom=%s\n\n[Output]\nValue=0\n' "$board" >"$root/usr/bin/TOLVIK.ini"

    "$program" serve 2>/dev/null &
    local service=$!
    for _ in $(seq 100); do
        "$program" status 2>/dev/null | grep -q '^link: open' && break
        sleep 0.1
    done
    local name=org.tolvik.Panel.instance$service
    local call=(busctl --user call "$name" /org/tolvik/Panel org.tolvik.Panel1 Toggle u 1)
    # Warm the page cache and the bus for both, then alternate.
    for _ in 1 2 3; do
        "$program" toggle 1 >/dev/null 2>&1
        "${call[@]}" >/dev/null 2>&1
    done
    : >"$RESULTS/toggle-tolvik.txt"
    : >"$RESULTS/toggle-busctl.txt"
    for _ in $(seq 40); do
        wall_ms "$program" toggle 1 >>"$RESULTS/toggle-tolvik.txt" || echo null >>"$RESULTS/toggle-tolvik.txt"
        wall_ms "${call[@]}" >>"$RESULTS/toggle-busctl.txt" || echo null >>"$RESULTS/toggle-busctl.txt"
    done
    sleep 1
    local service_rss service_libraries
    service_rss=$(rss_kb "$service")
    service_libraries=$(grep -oE '/[^ ]+\.so[^ ]*' "/proc/$service/maps" | sort -u | wc -l)
    grep -oE '/[^ ]+\.so[^ ]*' "/proc/$service/maps" | sort -u >"$RESULTS/serve-libraries.txt"
    kill "$service" "$board_pid"
    wait "$service" "$board_pid" 2>/dev/null || true

    "$BENCH_BUILD/bench/bare_service/tolvik_bare_service" >"$scratch/bare-service.out" &
    local bare=$!
    for _ in $(seq 100); do
        grep -q '^ready' "$scratch/bare-service.out" && break
        sleep 0.1
    done
    sleep 1
    local bare_rss bare_libraries
    bare_rss=$(rss_kb "$bare")
    bare_libraries=$(grep -oE '/[^ ]+\.so[^ ]*' "/proc/$bare/maps" | sort -u | wc -l)
    kill "$bare"
    wait "$bare" 2>/dev/null || true

    # Each package's own size and everything apt adds for it; the window package's closure is
    # the headless one's and its own.
    local headless_needs window_needs headless_kib window_kib
    headless_needs=$(closure $(depends_of "$headless"))
    window_needs=$( (echo "$headless_needs"; closure $(depends_of "$window" tolvik-headless)) | sort -u)
    echo "$headless_needs" >"$RESULTS/closure-headless.txt"
    echo "$window_needs" >"$RESULTS/closure-window.txt"
    headless_kib=$(($(dpkg-deb -f "$headless" Installed-Size) + $(installed_kib $headless_needs)))
    window_kib=$((headless_kib + $(dpkg-deb -f "$window" Installed-Size) +
        $(installed_kib $(comm -13 <(echo "$headless_needs") <(echo "$window_needs")))))

    {
        echo "tolvik toggle 1, wall, median|ms|$(grep -v null "$RESULTS/toggle-tolvik.txt" | median)|$(grep -v null "$RESULTS/toggle-busctl.txt" | median)|busctl call Toggle|ratio<=1.3"
        echo "tolvik serve, board open, VmRSS|KiB|$service_rss|$bare_rss|bare Qt Core on bus|ratio<=1.15"
        echo "tolvik serve, libraries mapped|count|$service_libraries|$bare_libraries|bare Qt Core on bus|-"
        echo "headless installed with its deps|MiB|$(awk -v k="$headless_kib" 'BEGIN { print k / 1024 }')|$(awk -v k="$window_kib" 'BEGIN { print k / 1024 }')|window package's|-"
        echo "  packages in that closure|count|$(echo "$headless_needs" | wc -l)|$(echo "$window_needs" | wc -l)|window package's|-"
    } >"$RESULTS/headless-table.txt"
}

print_headless_table() {
    echo
    echo "The headless package (tolvik-headless, unpacked from scripts/package's .deb):"
    echo
    print_table "$RESULTS/headless-table.txt"
    echo
    echo "Toggle: 40 runs of each, alternating, after 3 warm-ups, on a tolvik serve with a simulated"
    echo "board; each a whole process from start to exit. Memory: 1 s after the last toggle, and 1 s"
    echo "after the bare program holds its name. Sizes: Installed-Size of each package apt installs"
    echo "for it (Depends, recursively; apt-cache's lists), plus the package's own."
}
