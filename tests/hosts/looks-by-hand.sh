#!/usr/bin/env bash
# qelta-host looks run by hand, as the README shows it (no --home): twice in a row on a user's
# home that holds presets and window settings of its own, and none of what the checks need.
# Both runs pass, the user's home is left exactly as it was, and no private home stays behind.
# usage: looks-by-hand.sh <qelta-host> <plug-in bundle> <compiled canvas>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 bundle=$2 canvas=$3
require_file "$host"
require_file "$bundle"
require_file "$canvas"
require_tool Xvfb

begin_gui_test looks-by-hand

user="$WORK/user"
mkdir -p "$user/.config/Tembrel Audio/Qelta/Presets/Mine" "$WORK/tmp" "$WORK/shots" "$WORK/system-cache"
echo "my own take" >"$user/.config/Tembrel Audio/Qelta/Presets/Mine/Take.qeltapreset"
echo "0 0 873 450" >"$user/.config/Tembrel Audio/Qelta/WindowSettings"

listing() {
    (cd "$user" && find . -printf '%p %y %s %T@\n' | sort)
}
before=$(listing)

for run in 1 2; do
    status=0
    # (gsettings, which JUCE runs for the desktop's theme, keeps its cache in XDG_CACHE_HOME.)
    HOME="$user" TMPDIR="$WORK/tmp" XDG_CACHE_HOME="$WORK/system-cache" \
        "$host" looks "$bundle" "$WORK/shots" --canvas "$canvas" >"$WORK/looks-$run.log" 2>&1 || status=$?
    ((status == 0)) || { cat "$WORK/looks-$run.log"; fail "run $run of qelta-host looks exited with $status"; }
    grep -q '^looks: OK$' "$WORK/looks-$run.log" || { cat "$WORK/looks-$run.log"; fail "run $run did not finish its checks"; }
    grep -q '^home .* (private, removed afterwards)$' "$WORK/looks-$run.log" || fail "run $run used no private home"
    note "run $run: $(grep '^save:.*new preset' "$WORK/looks-$run.log")"
done

[[ "$(listing)" == "$before" ]] || { diff <(echo "$before") <(listing) || true; fail "the runs changed the user's home"; }
[[ -z "$(ls -A "$WORK/tmp")" ]] || { ls -la "$WORK/tmp"; fail "a private home was left behind"; }
note "two runs by hand pass and leave the user's home as it was"
