#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a built tolvik .deb as its ecosystem's tools do: lintian (no errors, and no warnings
# but the one the README explains), the file list against expected-files.txt, the dependencies
# dpkg-shlibdeps found, the menu entry (desktop-file-validate), the metainfo (appstreamcli),
# and the manual pages (man -l with warnings on, lexgrog).
# Usage: tests/packaging/check-package.sh build-package/tolvik_1.0-1_amd64.deb
set -euo pipefail
source "$(dirname "$0")/../../scripts/setup.sh"
tolvik_install_packages "${TOLVIK_PACKAGE_PACKAGES[@]}"
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "$1")
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "-- lintian"
# initial-upload-closes-no-bugs: the package is not uploaded to Debian, so it closes no ITP bug.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" ||
    fail "lintian reported the above"

echo "-- file list"
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
if ! difference=$(diff <(sort "$here/expected-files.txt") <(echo "$listed")); then
    fail "the package's files differ from expected-files.txt (< missing, > unexpected):"
    echo "$difference" >&2
fi

echo "-- dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6serialport6 libqt6dbus6 libstdc++6 libmosquitto1 libsystemd0 libqt6svg6; do
    [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

echo "-- menu entry"
entry=$unpacked/usr/share/applications/tolvik.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
[ -z "$report" ] || fail "desktop-file-validate: $report"
for line in Exec=tolvik Icon=tolvik; do
    grep -qx "$line" "$entry" || fail "$entry lacks the line $line"
done

echo "-- metainfo"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.xml ||
    fail "appstreamcli validate failed"
# The tree as installed: the metainfo's launchable names the package's menu entry.
appstreamcli validate-tree --no-net "$unpacked" || fail "appstreamcli validate-tree failed"

echo "-- manual pages"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null) ||
        fail "man -l $page failed"
    [ -z "$warnings" ] || fail "man -l $(basename "$page"): $warnings"
    lexgrog "$page" || fail "lexgrog cannot read the NAME section of $(basename "$page")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) of $(basename "$deb") failed" >&2
    exit 1
fi
echo "$(basename "$deb"): all checks passed"
