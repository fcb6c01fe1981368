#!/usr/bin/env bash
# Fails when a product file (.cpp, .h) is not formatted as .clang-format says.
# The product folders are the rows of the Layout table in README.md.
#
# usage: scripts/check-format.sh            checks every product file, lists the ones that differ
#        scripts/check-format.sh --fix      formats them in place instead
#        scripts/check-format.sh FILE...    checks only these files (--fix FILE... formats them)
#        CLANG_FORMAT=clang-format-14 ...   picks the formatter (default: clang-format-14)
# `make test` runs the check (the ctest format.check).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

formatter=${CLANG_FORMAT:-clang-format-14}
command -v "$formatter" > /dev/null || { echo "check-format: $formatter not found (Debian: apt-get install clang-format-14)" >&2; exit 2; }
[[ -f .clang-format ]] || { echo "check-format: no .clang-format in $repo" >&2; exit 2; }

fix=false
if [[ ${1:-} == --fix ]]; then
    fix=true
    shift
fi

if [[ $# -gt 0 ]]; then
    files=("$@")
else
    # The folders of the layer table: the backticked names in the second column of its rows.
    mapfile -t folders < <(awk '/^## Layout/ { on = 1; next } /^## / { on = 0 } on' README.md \
                               | grep -E '^\| *[0-9]+ *\|' | cut -d'|' -f3 | grep -o '`[^`]*`' | tr -d '`')
    [[ ${#folders[@]} -gt 0 ]] || { echo "check-format: no folders in the Layout table of README.md" >&2; exit 2; }

    mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi

if $fix; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$formatter" -i --style=file
    exit 0
fi

# --dry-run -Werror reports every line that would change as "file:line:col: error: ..." and
# exits non-zero; any other failure (a missing file, a bad .clang-format) fails the check too.
status=0
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$formatter" --dry-run -Werror --style=file 2>&1) || status=$?
mapfile -t unformatted < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<< "$report" | cut -d: -f1 | sort -u)

if [[ ${#unformatted[@]} -gt 0 ]]; then
    printf '%s\n' "${unformatted[@]}"
    echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not formatted (scripts/check-format.sh --fix formats them)" >&2
    exit 1
fi

if [[ $status -ne 0 ]]; then
    printf '%s\n' "$report" >&2
    echo "check-format: $formatter failed" >&2
    exit 2
fi

echo "check-format: ${#files[@]} files formatted"
