#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks each built .deb (tolvik-headless, tolvik) as its ecosystem's tools do: lintian (no
# errors, and no warnings but the one the README explains), the file list against
# expected-files-<package>.txt, the dependencies dpkg-shlibdeps found, and what the package
# holds of these: the menu entry (desktop-file-validate), the metainfo (appstreamcli), the
# manual pages (man -l with warnings on, lexgrog).
# Usage: tests/packaging/check-package.sh build-package/tolvik-headless_1.0-1_amd64.deb \
#            build-package/tolvik_1.0-1_amd64.deb
set -euo pipefail
source "$(dirname "$0")/../../scripts/setup.sh"
tolvik_install_packages "${TOLVIK_PACKAGE_PACKAGES[@]}"
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# What each package's Depends must name, besides what the other checks find.
declare -A needs=(
    [tolvik-headless]="libqt6core6 libqt6dbus6 libstdc++6 libmosquitto1 libsystemd0"
    [tolvik]="tolvik-headless libqt6widgets6 libqt6gui6 libqt6serialport6"
)

for deb in "$@"; do
    deb=$(realpath "$deb")
    package=$(dpkg-deb -f "$deb" Package)
    echo "== $package"
    echo "-- lintian"
    # initial-upload-closes-no-bugs: the package is not uploaded to Debian, so it closes no ITP bug.
    lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" ||
        fail "lintian reported the above"

    echo "-- file list"
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
    expected=$here/expected-files-$package.txt
    # The window library's folder is the machine's multiarch one, /usr/lib/<triplet>/tolvik.
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    if ! difference=$(diff <(sed "s|@MULTIARCH@|$multiarch|" "$expected" | sort) <(echo "$listed")); then
        fail "the package's files differ from $(basename "$expected") (< missing, > unexpected):"
        echo "$difference" >&2
    fi

    echo "-- dependencies"
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in ${needs[$package]}; do
        [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
    done

    unpacked=$(mktemp -d)
    dpkg-deb -x "$deb" "$unpacked"

    entry=$unpacked/usr/share/applications/tolvik.desktop
    if [ -e "$entry" ]; then
        echo "-- menu entry"
        report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
        [ -z "$report" ] || fail "desktop-file-validate: $report"
        for line in Exec=tolvik Icon=tolvik; do
            grep -qx "$line" "$entry" || fail "$entry lacks the line $line"
        done
    fi

    if compgen -G "$unpacked/usr/share/metainfo/*.xml" >/dev/null; then
        echo "-- metainfo"
        appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.xml ||
            fail "appstreamcli validate failed"
        # The tree as installed: the metainfo's launchable names the package's menu entry.
        appstreamcli validate-tree --no-net "$unpacked" || fail "appstreamcli validate-tree failed"
    fi

    for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
        [ -e "$page" ] || continue
        echo "-- manual page $(basename "$page")"
        warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null) ||
            fail "man -l $page failed"
        [ -z "$warnings" ] || fail "man -l $(basename "$page"): $warnings"
        lexgrog "$page" || fail "lexgrog cannot read the NAME section of $(basename "$page")"
    done
    rm -rf "$unpacked"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed: $*"
