#!/usr/bin/env bash
# Settings made before the first block are what the plug-in starts with, in both formats and
# at every block size: qelta-host renders a loud input through the built VST3 (its host sets
# the parameters, then prepares it) and the built LV2 (JUCE's LV2 hosting writes the control
# ports only with the first run, after the plug-in was prepared and activated), with
# settings that together reach every item of every list, every switch and every knob macro
# (on its shown steps and between them), and every render must be the same file, sample for
# sample.
#
# usage: start-settings.sh <qelta-host> <vst3 bundle> <lv2 bundle> [all]
#
# Without "all" it renders three of the eight rows of settings at three block sizes (what CI
# runs); with "all", every row at 32, 256 and 1024 in both formats, and prints how each
# render differs from the VST3's at 256 where it does.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 vst3=$2 lv2=$3 scope=${4:-slice}
require_file "$host"
require_file "$vst3"
require_file "$lv2"
require_tool sox

make_workdir start-settings
trap cleanup_workdir EXIT

# Loud from the first sample: a low sawtooth with vibrato, a fifth above it, and noise, each
# channel its own, peaking near full scale.
sox -n -r 48000 -c 2 -b 24 "$WORK/input.wav" synth 0.6 sawtooth 110-130 sine 330 pinknoise \
    remix 1,2v0.5,3v0.3 1v0.6,2,3v0.3 norm -1 || fail "sox could not make the input"

styles=("Natural" "Warm" "Tape" "Vintage" "Bright" "Gritty" "Crunch" "Radio")
spaces=("Dry" "Verb" "Echo" "Verb + Echo" "Double" "Double + Verb" "Double + Echo" "Verb + Echo + Double")
echo_times=("1/16" "1/8" "1/8 Dotted" "1/4" "1/4 Dotted" "1/2")
switches=("Plate" "Throw" "Chorus" "Flanger" "Phaser" "Octave" "Room Control" "Mono In" "Tighten" "Smooth" "Dry")
# The knobs by their values (the formats' hosts share no skew: JUCE's LV2 hosting maps a
# normalised value onto a port's range linearly), Pan normalised (its VST3 text is "R60 %").
# Each knob twice: on one of its shown steps, and between two of them (a host's automation
# passes such values all the time: both formats play them as they are, unrounded).
knobs=("Volume=-9.6" "Reverb=80" "Echo=20" "Double=90" "Shimmer=60" "Low Cut=150" "Body=3.6" "Air=7" "De-ess=10"
       "Compress=90" "Character=100" "Width=40" "Pan=norm:0.8"
       "Volume=6.75" "Reverb=12.345" "Echo=33.3" "Double=47.77" "Shimmer=5.55" "Low Cut=123.45" "Body=-2.345"
       "Air=3.33" "De-ess=48.4375" "Compress=48.4375" "Character=71.234" "Width=133.3" "Pan=norm:0.5123")

# settings_of ROW: the --set arguments of row ROW (0 to 7), one a line. Row i plays Style
# item i, Space item 3i mod 8 and Echo Time item i mod 6, and turns the switches and knobs
# whose number is i mod 8 from their defaults.
settings_of() {
    local row=$1 j
    echo "Style=${styles[row]}"
    echo "Space=${spaces[(3 * row) % 8]}"
    echo "Echo Time=${echo_times[row % 6]}"
    for ((j = row; j < ${#switches[@]}; j += 8)); do
        [[ "${switches[j]}" == Dry ]] && echo "Dry=Off" || echo "${switches[j]}=On"
    done
    for ((j = row; j < ${#knobs[@]}; j += 8)); do
        echo "${knobs[j]}"
    done
}

# render ROW FORMAT BLOCK: renders the input with the row's settings into $WORK/ROW-FORMAT-BLOCK.wav.
render() {
    local row=$1 format=$2 block=$3 plugin args=()
    [[ $format == vst3 ]] && plugin=$vst3 || plugin=$lv2
    while IFS= read -r setting; do
        args+=(--set "$setting")
    done < <(settings_of "$row")
    local out="$WORK/$row-$format-$block.wav"
    "$host" render "$plugin" "$WORK/input.wav" "$out" --block "$block" --tail 0.5 --float "${args[@]}" >"$out.log" 2>&1 \
        || { cat "$out.log"; fail "the render of row $row ($format, blocks of $block) exited with an error"; }
}

# largest_difference A B: the peak of A - B.
largest_difference() {
    sox -V1 -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 | awk '/^Maximum amplitude/ { a = $3 } /^Minimum amplitude/ { b = -$3 } END { print (a > b ? a : b) }'
}

if [[ $scope == all ]]; then
    rows=(0 1 2 3 4 5 6 7)
    variants=("vst3 32" "vst3 1024" "lv2 32" "lv2 256" "lv2 1024")
else
    rows=(0 4 6)
    variants=("vst3 1024" "lv2 32" "lv2 1024")
fi

failures=0
for row in "${rows[@]}"; do
    before=$failures
    render "$row" vst3 256
    reference="$WORK/$row-vst3-256.wav"
    for variant in "${variants[@]}"; do
        read -r format block <<<"$variant"
        render "$row" "$format" "$block"
        if ! cmp -s "$reference" "$WORK/$row-$format-$block.wav"; then
            echo "row $row ($(settings_of "$row" | paste -sd ',' -)): $format in blocks of $block differs from the VST3 in" \
                 "blocks of 256 by up to $(largest_difference "$reference" "$WORK/$row-$format-$block.wav")" >&2
            failures=$((failures + 1))
        fi
    done
    ((failures > before)) || note "row $row ($(settings_of "$row" | paste -sd ',' -)): every render the same"
done

((failures == 0)) || fail "$failures renders differ"
note "${#rows[@]} rows of settings, each the same in both formats at every block size"

# Without --tail a render goes on until the output falls silent: the reverb of the default
# settings rings on past the input, and both formats end on the same sample.
for format in vst3 lv2; do
    [[ $format == vst3 ]] && plugin=$vst3 || plugin=$lv2
    "$host" render "$plugin" "$WORK/input.wav" "$WORK/tail-$format.wav" --block 256 --float >"$WORK/tail-$format.log" 2>&1 \
        || { cat "$WORK/tail-$format.log"; fail "the render with its own tail ($format) exited with an error"; }
done
frames() { soxi -s "$1"; }
in_frames=$(frames "$WORK/input.wav") vst3_frames=$(frames "$WORK/tail-vst3.wav") lv2_frames=$(frames "$WORK/tail-lv2.wav")
((vst3_frames == lv2_frames)) || fail "with their own tails the VST3 renders $vst3_frames frames, the LV2 $lv2_frames"
((vst3_frames > in_frames + 48000)) || fail "the render's tail is $((vst3_frames - in_frames)) frames: the reverb rings longer"
cmp -s "$WORK/tail-vst3.wav" "$WORK/tail-lv2.wav" \
    || fail "with their own tails the formats differ by up to $(largest_difference "$WORK/tail-vst3.wav" "$WORK/tail-lv2.wav")"
note "both formats ring on for $(((vst3_frames - in_frames) / 48)) ms after the input and end on the same sample"
