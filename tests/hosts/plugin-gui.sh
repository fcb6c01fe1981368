#!/usr/bin/env bash
# The plug-in's GUI in qelta-host (JUCE's VST3 or LV2 hosting) on a private X server: every
# parameter the built-in canvas binds has a control on the open editor, the mouse moves it
# and the sound follows; screenshots at 50 % and 100 % of the canvas's size show every
# control; no other window (a message box about damaged canvas data) opens; the state saved
# with the editor open gives a new instance the same settings, state and sound.
# usage: plugin-gui.sh <qelta-host> <plug-in bundle> <compiled canvas> <screenshot folder>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 bundle=$2 canvas=$3 shots=$4
require_file "$host"
require_file "$bundle"
require_file "$canvas"
require_tool Xvfb
require_tool convert
require_tool identify

begin_gui_test gui

# A clean home: no window size or presets of a previous run, nothing written to the user's.
mkdir -p "$WORK/home" "$shots"
rm -f "$shots"/editor-*.png "$shots"/mouse-failed-*.png
status=0
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
    "$host" gui "$bundle" "$shots" --canvas "$canvas" >"$WORK/host.log" 2>&1 || status=$?
cat "$WORK/host.log"
((status == 0)) || fail "qelta-host gui exited with $status"

grep -q '^gui: OK$' "$WORK/host.log" || fail "qelta-host gui did not finish its checks"
controls=$(grep -c '^control ' "$WORK/host.log" || true)
((controls >= 1)) || fail "the canvas binds no parameter the test could move"
if grep -q '^control .* moved-by=nothing' "$WORK/host.log"; then fail "a control did not move"; fi

# The screenshots, checked here from the files as well: each shows a picture, not one flat
# colour; at 100 % the editor is larger than at 50 % (the LV2 host cannot resize the view:
# the open editor only).
shots_to_check=("$shots/editor-open.png")
if grep -q '^scale 100 %' "$WORK/host.log"; then
    read -r w50 h50 < <(identify -format '%w %h\n' "$shots/editor-50.png")
    read -r w100 h100 < <(identify -format '%w %h\n' "$shots/editor-100.png")
    note "50 %: ${w50}x${h50}, 100 %: ${w100}x${h100}"
    ((w100 > w50 && h100 > h50)) || fail "the editor at 100 % is not larger than at 50 %"
    shots_to_check+=("$shots/editor-50.png" "$shots/editor-100.png")
elif [[ "$bundle" == *.vst3 ]]; then
    fail "the VST3's editor was not shown at 50 % and 100 %"
fi
for shot in "${shots_to_check[@]}"; do
    colours=$(identify -format '%k' "$shot")
    ((colours >= 8)) || fail "$(basename "$shot") shows only $colours colours"
    top=$(convert "$shot" -format %c histogram:info:- | sort -rn | awk 'NR == 1 { print $1 + 0 }')
    total=$(identify -format '%[fx:w*h]' "$shot")
    ((top * 100 < total * 95)) || fail "$(basename "$shot") is one colour over 95 % of it"
done
note "$controls controls moved by the mouse; screenshots in $shots"
