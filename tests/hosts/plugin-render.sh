#!/usr/bin/env bash
# qelta-host render through a built bundle: the output has the expected format and length,
# and carries sound from start to end on both channels.
# usage: plugin-render.sh <qelta-host> <bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 plugin=$2
require_file "$host"
require_file "$plugin"
require_tool sox
require_tool soxi

make_workdir render
trap cleanup_workdir EXIT

# rms FILE CHANNEL START LENGTH: RMS amplitude of one channel over a stretch (seconds).
rms() {
    sox -V1 "$1" -n remix "$2" trim "$3" "$4" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}

expect_audible() {
    local file=$1 channel start length level
    for channel in 1 2; do
        for start in 0.05 0.4; do
            length=0.1
            level=$(rms "$file" "$channel" "$start" "$length")
            [[ -n "$level" ]] || fail "cannot measure $file"
            awk -v l="$level" 'BEGIN { exit !(l > 0.01) }' \
                || fail "$file channel $channel is silent at ${start}s (RMS $level)"
        done
    done
}

expect_format() {
    local file=$1 frames=$2 rate=$3 bits=$4
    local channels actual_rate actual_frames actual_bits
    # (soxi grumbles that JUCE's float WAV header is the short kind; the data is fine.)
    channels=$(soxi -c "$file" 2>/dev/null)
    actual_rate=$(soxi -r "$file" 2>/dev/null)
    actual_frames=$(soxi -s "$file" 2>/dev/null)
    actual_bits=$(soxi -b "$file" 2>/dev/null)
    [[ "$channels" == 2 ]] || fail "$file: $channels channels, expected 2"
    [[ "$actual_rate" == "$rate" ]] || fail "$file: rate $actual_rate, expected $rate"
    [[ "$actual_frames" == "$frames" ]] || fail "$file: $actual_frames frames, expected $frames"
    [[ "$actual_bits" == "$bits" ]] || fail "$file: $actual_bits bits, expected $bits"
}

# A mono input at 48 kHz, processed at its own rate: duplicated to stereo, 24-bit output,
# as long as the input plus the half second of tail asked for.
sox -n -r 48000 -c 1 -b 24 "$WORK/mono.wav" synth 1.0 sine 440 vol 0.5
"$host" render "$plugin" "$WORK/mono.wav" "$WORK/mono-out.wav" --tail 0.5 \
    || fail "render of a mono input exited with $?"
expect_format "$WORK/mono-out.wav" 72000 48000 24
expect_audible "$WORK/mono-out.wav"
note "mono 48 kHz input: 72000 frames of 24-bit stereo, sound on both channels"

# A stereo input at 44.1 kHz processed at 48 kHz in odd-sized blocks, written as float at
# the input's rate: 0.5 s + 0.25 s of tail = 33075 frames.
sox -n -r 44100 -c 2 -b 16 "$WORK/stereo.wav" synth 0.5 sine 330 sine 550 vol 0.5
"$host" render "$plugin" "$WORK/stereo.wav" "$WORK/stereo-out.wav" --rate 48000 --block 333 --tail 0.25 --float \
    || fail "render of a stereo input exited with $?"
expect_format "$WORK/stereo-out.wav" 33075 44100 32
[[ "$(soxi -e "$WORK/stereo-out.wav" 2>/dev/null)" == *"Floating Point"* ]] || fail "float output is not floating point"
expect_audible "$WORK/stereo-out.wav"
note "stereo 44.1 kHz input at 48 kHz, block 333: 33075 frames of float stereo, sound on both channels"
