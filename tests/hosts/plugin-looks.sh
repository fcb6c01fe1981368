#!/usr/bin/env bash
# How the plug-in's GUI reads in qelta-host (JUCE's VST3 or LV2 hosting) on a private X
# server, with the editor opened at a given size: the meters at silence and playing, every
# drop-down list opened by the mouse, a value typed, the bypass engaged, the question before
# a preset replaces changed settings, the save of a factory preset (the chooser inside the
# editor), the question before a preset is saved over and the preset browser with a user's
# long folder, each checked by its pixels (qelta-host looks) and written as a PNG into the
# folder.
# usage: plugin-looks.sh <qelta-host> <plug-in bundle> <compiled canvas> <WIDTHxHEIGHT> <screenshot folder>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 bundle=$2 canvas=$3 size=$4 shots=$5
require_file "$host"
require_file "$bundle"
require_file "$canvas"
require_tool Xvfb
require_tool identify

begin_gui_test looks

# A clean home with the window size asked for: the editor opens at it, and the factory
# presets are unpacked afresh.
mkdir -p "$WORK/home/.config/Tembrel Audio/Qelta" "$shots"
echo "0 0 ${size/x/ }" >"$WORK/home/.config/Tembrel Audio/Qelta/WindowSettings"

# A user's long folder of takes, for the browser's scroll bar (listed, never loaded).
takes="$WORK/home/.config/Tembrel Audio/Qelta/Presets/My Takes"
mkdir -p "$takes"
for i in $(seq 1 40); do echo "take $i" >"$takes/Take $i.qeltapreset"; done
rm -f "$shots"/looks-*.png

# A home of one's own without that folder: looks says what it lacks, and stops.
mkdir -p "$WORK/bare-home"
status=0
"$host" looks "$bundle" "$shots" --canvas "$canvas" --home "$WORK/bare-home" >"$WORK/bare.log" 2>&1 || status=$?
((status != 0)) || { cat "$WORK/bare.log"; fail "qelta-host looks ran with a home that lacks the long folder"; }
grep -q "lacks the folder .*/Presets/My Takes with at least 40 presets" "$WORK/bare.log" \
    || { cat "$WORK/bare.log"; fail "qelta-host looks did not say what the home lacks"; }

status=0
"$host" looks "$bundle" "$shots" --canvas "$canvas" --home "$WORK/home" >"$WORK/host.log" 2>&1 || status=$?
cat "$WORK/host.log"
((status == 0)) || fail "qelta-host looks exited with $status"

grep -q '^looks: OK$' "$WORK/host.log" || fail "qelta-host looks did not finish its checks"
grep -qx "editor $size.*" "$WORK/host.log" || fail "the editor did not open at $size"

# Every look was written, and each is a picture of more than one colour.
for look in silence playing list-style list-space list-echoTime typing bypassed active question-unsaved question save overwrite browser browser-long; do
    file="$shots/looks-$look.png"
    [[ -f "$file" ]] || fail "no $look screenshot"
    colours=$(identify -format '%k' "$file")
    ((colours >= 4)) || fail "looks-$look.png shows only $colours colours"
done
note "looks at $size in $shots"
