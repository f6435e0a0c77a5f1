#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one MQTT.js test file with node's test runner: `run-test.sh FILE [NAME]`, with NAME only
# the tests whose names start with it. Skips (77) only where node is missing, and
# never in CI; the packages must have been installed with `npm ci` here (scripts/test does).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null; then
    if [ -n "${CI:-}" ]; then
        echo "node is not installed, and CI must run these tests (scripts/setup.sh installs it)" >&2
        exit 1
    fi
    echo "skipped: node is not installed (scripts/test installs it with the other test packages)"
    exit 77
fi
if [ ! -d "$here/node_modules/aedes" ] || [ ! -d "$here/node_modules/mqtt" ]; then
    echo "aedes and mqtt are not installed: run 'npm ci' in $here (scripts/test does)" >&2
    exit 1
fi
only=()
[ -n "${2:-}" ] && only=(--test-name-pattern="^${2}")
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
node --test --test-reporter=tap "${only[@]}" "$here/$1" | tee "$output" || status=$?
# A name that matches no test would pass with nothing run.
if [ "$status" -eq 0 ] && ! grep -Eq '^# pass [1-9]' "$output"; then
    echo "no test of $1 starts with '${2:-}'" >&2
    exit 1
fi
exit "$status"
