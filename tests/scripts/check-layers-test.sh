#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/check-layers on a small tree of its own: an include the table allows (directly or
# through another layer) passes, one it does not allow fails and is named; then the project.
set -euo pipefail
check=$1/scripts/check-layers
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs" "$tree/low" "$tree/mid" "$tree/top" "$tree/tests"
cat >"$tree/docs/DEVELOPING.md" <<'TABLE'
# Guide
## Layout
| folder | what | depends on |
|---|---|---|
| `low/` | the bottom | nothing |
| `mid/` | the middle | `low/`, Qt Core |
| `top/` | the top | `mid/` |
| `tests/` | the tests | |
## Building
TABLE
echo '#include "low/A.h"' >"$tree/mid/B.h"
printf '#include "mid/B.h"\n#include "low/A.h"\n#include <vector>\n' >"$tree/top/C.cpp"
echo '#include "top/C.h"' >"$tree/tests/T.cpp"
"$check" "$tree" || { echo "an allowed tree was refused"; exit 1; }

echo '#include "top/C.h"' >"$tree/low/A.h"
if "$check" "$tree" 2>"$tree/said"; then
    echo "an include of a higher layer passed"
    exit 1
fi
grep -q '^low/A.h: includes top/C.h, but low/ does not depend on top/' "$tree/said" || {
    echo "the refusal does not name the file and the layers:"
    cat "$tree/said"
    exit 1
}
"$check" "$1"
