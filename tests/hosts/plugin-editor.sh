#!/usr/bin/env bash
# The plug-in's editor, opened by qelta-host (JUCE's VST3 or LV2 hosting) in a window on a
# private X server (Xvfb): it opens at the built-in canvas's size and scale (1164x600, the
# design at 50 %) and shows its stage panels' colour over a fair part of the window.
# usage: plugin-editor.sh <qelta-host> <plug-in bundle> <screenshot.png>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 bundle=$2 shot=$3
require_file "$host"
require_file "$bundle"
require_tool Xvfb
require_tool convert
require_tool identify

begin_gui_test editor

# The built-in canvas's stage panels share one colour.
colours=ff1d2027

# A clean home: no window size of a previous run, nothing written to the user's.
mkdir -p "$WORK/home" "$(dirname "$shot")"
status=0
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
    "$host" editor "$bundle" "$shot" --colours "$colours" >"$WORK/host.log" 2>&1 || status=$?
cat "$WORK/host.log"
((status == 0)) || fail "qelta-host editor exited with $status"

grep -qx "editor 1164x600" "$WORK/host.log" || fail "the editor did not open at 1164x600"
size=$(identify -format '%wx%h' "$shot")
[[ "$size" == "1164x600" ]] || fail "the screenshot is $size, expected 1164x600"

# Each item's colour covers a fair part of the screenshot (checked here from the file, not
# only by the host).
for colour in ${colours//,/ }; do
    share=$(colour_share "$shot" "${colour:2}")
    note "#${colour:2}: $share per mille"
    ((share >= 10)) || fail "the editor shows too little of #${colour:2} ($share per mille)"
done

[[ -f "$WORK/home/.config/Tembrel Audio/Qelta/WindowSettings" ]] || fail "the editor kept no window settings"
note "screenshot $shot"
