#!/usr/bin/env bash
# The built-in product on a voice: a spoken phrase rendered through a built bundle comes
# out finite (qelta-host fails otherwise), audible and near the level it went in at, and an
# impulse comes out exactly as late as the plug-in reports.
# usage: vocal-render.sh <qelta-host> <bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 plugin=$2
require_file "$host"
require_file "$plugin"
require_tool espeak-ng
require_tool sox

make_workdir vocal
trap cleanup_workdir EXIT

espeak-ng -w "$WORK/speech.wav" "Qelta is a vocal multi effect by Tembrel Audio" \
    || fail "espeak-ng could not speak"
sox -V1 "$WORK/speech.wav" -r 48000 -c 2 -b 24 "$WORK/voice.wav"

"$host" render "$plugin" "$WORK/voice.wav" "$WORK/out.wav" --tail 1 --float \
    || fail "render exited with $?"

# rms FILE: RMS amplitude over the first 3 s (the phrase) of a file.
rms() {
    sox -V1 "$1" -n trim 0 3 stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}

in_rms=$(rms "$WORK/voice.wav")
out_rms=$(rms "$WORK/out.wav")
[[ -n "$in_rms" && -n "$out_rms" ]] || fail "cannot measure the files"
awk -v o="$out_rms" 'BEGIN { exit !(o > 0.01) }' || fail "the output is silent (RMS $out_rms)"
# Within 12 dB of the input: the default rack colours the voice, it does not bury or blow it up.
awk -v i="$in_rms" -v o="$out_rms" 'BEGIN { r = o / i; exit !(r > 0.25 && r < 4) }' \
    || fail "output RMS $out_rms against input RMS $in_rms"
note "voice in at RMS $in_rms, out at RMS $out_rms"

"$host" latency "$plugin" || fail "the measured delay differs from the reported latency"
