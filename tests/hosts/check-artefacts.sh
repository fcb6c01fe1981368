#!/usr/bin/env bash
# Everything the real-host tests run exists: they need a full build first.
# usage: check-artefacts.sh <file>...
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

for file in "$@"; do
    [[ -e "$file" ]] || fail "missing $file: build everything (cmake --build <dir>) before running these tests"
    note "found $file"
done
