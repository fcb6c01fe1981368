#!/usr/bin/env bash
# The measuring tools refuse a name they do not know, where running nothing would read as a
# check that passed: an error naming the known names, a usage exit (2), nothing measured. A
# name from that list is taken.
# usage: unknown-names.sh <qelta-drivecheck> <qelta-ratecheck> <qelta-soundcheck>
set -euo pipefail

drivecheck=$1 ratecheck=$2 soundcheck=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qelta-unknown-names.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# refused EXPECTED-NAMES COMMAND...: exits 2, prints nothing on its output, and its error
# names each of the expected names (a comma-separated list).
refused() {
    local expected=$1
    shift
    local status=0
    "$@" >"$work/out" 2>"$work/err" || status=$?
    ((status == 2)) || fail "$* exited with $status, expected 2; it said: $(cat "$work/err")"
    [[ ! -s "$work/out" ]] || fail "$* measured something: $(head -c 300 "$work/out")"
    local name
    while read -r name; do
        grep -qF -- "$name" "$work/err" || fail "$* does not name \"$name\" among the known names: $(cat "$work/err")"
    done < <(tr ',' '\n' <<<"$expected")
    echo "-- $(basename "$1") ${*:2}: $(cat "$work/err")"
}

refused alias,deess,peaks,dc "$drivecheck" --only alias,nosuch
refused alias,deess,peaks,dc "$drivecheck" --only Alias
refused Natural,Warm,Tape,Vintage,Bright,Gritty,Crunch,Radio "$drivecheck" --only peaks --styles Crunch,Loud
refused styles,compress,dc,peaks,blocks,pause "$soundcheck" --only styles,tone
refused Natural,Crunch,Radio "$soundcheck" --styles Crunch,Loud --only dc
refused "known:" "$ratecheck" modules --only "No Such Module"

# The names the error lists are the ones taken: the first one's table is measured and passes.
first=$(sed -n 's/.*(known: \([^,)]*\).*/\1/p' "$work/err")
[[ -n "$first" ]] || fail "no module name in: $(cat "$work/err")"
"$ratecheck" modules --only "$first" >"$work/out" 2>&1 || fail "ratecheck modules --only \"$first\" exited with $?: $(tail -5 "$work/out")"
grep -q "^$first: " "$work/out" || fail "ratecheck modules --only \"$first\" printed no table for it: $(head -5 "$work/out")"
grep -q '^0 figures outside the tolerance$' "$work/out" || fail "\"$first\": $(tail -1 "$work/out")"
echo "-- ratecheck modules --only \"$first\": $(tail -1 "$work/out")"

# An argument the command does not take is a usage error, not the whole table.
status=0
"$ratecheck" modules --bogus >"$work/out" 2>&1 || status=$?
((status == 2)) || fail "ratecheck modules --bogus exited with $status, expected 2"
echo "-- ratecheck modules --bogus: usage"
