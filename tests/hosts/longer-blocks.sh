#!/usr/bin/env bash
# A host that hands the LV2 blocks longer than it prepared it for (which hosts must not do)
# hears what blocks of the prepared length give, sample for sample: prepared for 64 and
# handed 4096, prepared for 512 and handed 2048, every effect on.
# (JUCE 7.0.5's VST3 client copies every block into memory sized for the prepared length
# before the plug-in is called: a longer VST3 block overruns it whatever the plug-in does.)
# usage: longer-blocks.sh <qelta-host> <lv2 bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 plugin=$2
require_file "$host"
require_file "$plugin"
require_tool sox

make_workdir longer-blocks
trap cleanup_workdir EXIT

settings=(--set "Space=Verb + Echo + Double" --set Plate=On --set Throw=On --set Chorus=On
          --set Flanger=On --set Phaser=On --set Octave=On --set Shimmer=50)

sox -n -r 48000 -c 2 -b 24 "$WORK/in.wav" synth 2 pinknoise vol 0.2 fade 0.05

# largest_difference A B: the largest sample of A minus B, as sox measures it.
largest_difference() {
    sox -V1 -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }'
}

for pair in "64 4096" "512 2048"; do
    read -r prepared given <<<"$pair"
    "$host" render "$plugin" "$WORK/in.wav" "$WORK/reference-$prepared.wav" --block "$prepared" --tail 0.5 \
        --float "${settings[@]}" >/dev/null || fail "render in blocks of $prepared exited with $?"
    "$host" render "$plugin" "$WORK/in.wav" "$WORK/longer-$given.wav" --block "$given" --prepared-block "$prepared" \
        --tail 0.5 --float "${settings[@]}" >/dev/null || fail "render of $given for $prepared exited with $?"
    difference=$(largest_difference "$WORK/longer-$given.wav" "$WORK/reference-$prepared.wav")
    [[ -n "$difference" ]] || fail "cannot compare the renders"
    awk -v d="$difference" 'BEGIN { exit !(d == 0) }' \
        || fail "blocks of $given for $prepared differ from blocks of $prepared by up to $difference"
    note "prepared for $prepared, handed $given: the same samples as blocks of $prepared"
done
