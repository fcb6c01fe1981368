#!/usr/bin/env bash
# qelta-host render with parameter settings through a built bundle: --set by name reaches
# the sound from the first block, --at changes it at its sample (by id, by name, as a
# normalised value), and a name or value the plug-in does not have is a usage error. What a
# render leaves out (a change after its end, a tail the 10 s limit cuts) it warns of.
# usage: render-settings.sh <qelta-host> <bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 plugin=$2
require_file "$host"
require_file "$plugin"
require_tool sox

make_workdir settings
trap cleanup_workdir EXIT

# rms FILE START LENGTH: RMS amplitude of the left channel over a stretch (seconds).
rms() {
    sox -V1 "$1" -n remix 1 trim "$2" "$3" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}

# expect_ratio_db A B LOW HIGH WHAT: 20 log10(A / B) lies within [LOW, HIGH].
expect_ratio_db() {
    awk -v a="$1" -v b="$2" -v lo="$3" -v hi="$4" \
        'BEGIN { if (a <= 0 || b <= 0) exit 1; d = 20 * log(a / b) / log(10); exit !(d >= lo && d <= hi) }' \
        || fail "$5: $1 against $2, expected $3 to $4 dB"
}

# The Volume macro's id as the format shows it (info prints both). Its unit is written the
# same through both formats: the VST3 shows it, the LV2's bundle describes it.
if [[ "$plugin" == *.vst3 ]]; then
    volume_id=$(vst3_param_id MacroParameter_00)
else
    volume_id=MacroParameter_00
fi
unit=dB

# A quiet tone, so that no stage of the rack limits it: level changes are the volume's own.
sox -n -r 48000 -c 2 -b 24 "$WORK/tone.wav" synth 2.0 sine 440 vol 0.05

# render OUT [OPTIONS...]: the tone through the plug-in, its report in OUT.log and what it
# says on the error stream in OUT.err; a render that does all it was asked warns of nothing.
render() {
    local out=$1
    shift
    "$host" render "$plugin" "$WORK/tone.wav" "$out" --tail 0 --float "$@" >"$out.log" 2>"$out.err" \
        || fail "render $* exited with $? ($(cat "$out.log" "$out.err"))"
    if [[ "$*" != *--tail* && "$*" != *--at* ]] && grep -q 'warning' "$out.err"; then
        fail "render $* warned: $(cat "$out.err")"
    fi
}

render "$WORK/dry.wav" --set "space=dry"
grep -q '^set: .* name="Space" .* text="Dry"' "$WORK/dry.wav.log" || fail "Space=Dry not reported: $(cat "$WORK/dry.wav.log")"

# -12 dB from the start, -24 dB from 1 s (by id), +12 dB from 1.5 s (normalised).
render "$WORK/moved.wav" --set "Space=Dry" --set "Volume=-12$unit" --at "1:$volume_id=-24" --at 1.5:Volume=norm:0.75
grep -q '^at: 1 sample=48000 .* name="Volume" .* text="-24' "$WORK/moved.wav.log" \
    || fail "the change to -24 dB is not at sample 48000: $(cat "$WORK/moved.wav.log")"
grep -q '^at: 1.5 sample=72000 .* name="Volume" .* text="12' "$WORK/moved.wav.log" \
    || fail "the change to +12 dB is not at sample 72000: $(cat "$WORK/moved.wav.log")"

dry=$(rms "$WORK/dry.wav" 0.3 1.6)
expect_ratio_db "$(rms "$WORK/moved.wav" 0.3 0.65)" "$dry" -12.5 -11.5 "--set Volume=-12$unit"
expect_ratio_db "$(rms "$WORK/moved.wav" 1.1 0.35)" "$dry" -24.5 -23.5 "--at 1:$volume_id=-24"
expect_ratio_db "$(rms "$WORK/moved.wav" 1.6 0.35)" "$dry" 11.5 12.5 "--at 1.5:Volume=norm:0.75"
note "the volume follows --set (by name, with its unit) and --at (by id, and normalised) at their samples"
! grep -q 'warning' "$WORK/moved.wav.err" || fail "a render that made every change warned: $(cat "$WORK/moved.wav.err")"

# A change at a time the render ends before (the 2 s tone and 0.5 s of tail) is not applied,
# and the render says so, with where it ended; one inside the tail is applied. A --tail over
# the limit is rendered as the limit, and said too. The render itself goes on.
render "$WORK/late.wav" --tail 0.5 --at 2.2:Volume=-6 --at 3:Volume=-12 --at 40:Reverb=10
grep -q '^at: 2.2 .*name="Volume"' "$WORK/late.wav.log" || fail "the change in the tail was not applied: $(cat "$WORK/late.wav.log")"
[[ $(grep -c 'warning' "$WORK/late.wav.err") == 2 ]] || fail "expected two warnings: $(cat "$WORK/late.wav.err")"
grep -qF 'warning: --at 3:Volume was not applied: the render ended at 2.5 s' "$WORK/late.wav.err" \
    || fail "no warning for --at 3: $(cat "$WORK/late.wav.err")"
grep -qF 'warning: --at 40:Reverb was not applied' "$WORK/late.wav.err" || fail "no warning for --at 40: $(cat "$WORK/late.wav.err")"
render "$WORK/long.wav" --tail 12 --set Space=Dry
grep -qF 'warning: --tail 12 is longer than' "$WORK/long.wav.err" || fail "no warning for --tail 12: $(cat "$WORK/long.wav.err")"
note "changes after the render's end and a --tail over the limit are warned of: $(head -n 1 "$WORK/late.wav.err")"

# A tail still sounding when the 10 s limit ends a render without --tail (a burst into the long
# echoes, the throw, the plate, the hall and the shimmer, loud) is warned of, with its level:
# the peak of the output's last 0.1 s, as the file holds it.
sox -R -n -r 48000 -c 2 -b 24 "$WORK/burst.wav" synth 0.5 pinknoise vol 0.5
"$host" render "$plugin" "$WORK/burst.wav" "$WORK/cut.wav" --float --set "Space=Verb + Echo + Double" --set Echo=100 \
    --set "Echo Time=1/2" --set Plate=On --set Throw=On --set Reverb=100 --set Shimmer=100 --set Volume=24 \
    >"$WORK/cut.log" 2>"$WORK/cut.err" || fail "the long render exited with $? ($(cat "$WORK/cut.err"))"
tail_frames=$(sed -n 's/.* tail-frames=\([0-9]*\)$/\1/p' "$WORK/cut.log")
((${tail_frames:-0} > 470000)) || fail "the long render did not reach the 10 s limit: $(grep tail-frames "$WORK/cut.log")"
said=$(sed -n 's/.*warning: the tail was cut at the 10 s limit while still at \(-[0-9.]*\) dBFS.*/\1/p' "$WORK/cut.err")
[[ -n "$said" ]] || fail "no warning of the cut tail: $(cat "$WORK/cut.err")"
peak=$(sox -V1 "$WORK/cut.wav" -n trim 10.4 0.1 stat 2>&1 | awk '/^Maximum amplitude/ { max = $3 } /^Minimum amplitude/ { min = -$3 } END { print (max > min ? max : min) }')
awk -v said="$said" -v peak="$peak" 'BEGIN { d = 20 * log(peak) / log(10) - said; exit !(peak > 0 && d > -0.5 && d < 0.5) }' \
    || fail "the warning says $said dBFS, the file's last 0.1 s peaks at $peak"
note "a tail cut at the limit is warned of at $said dBFS, the level the file ends at"

# Text with units, as a user writes it, with or without a space; the value set is the one asked for.
render "$WORK/units.wav" --set "Volume=-6dB" --set "Reverb=25%" --set "Low Cut=120 Hz" --set "Space=Dry"
for expected in 'name="Volume" value=0.375 text="-6[.0]*( dB)?" label="dB"' 'name="Reverb" value=0.25 text="25[.0]*( ?%)?" label="%"' \
                'name="Low Cut" .* text="120[.0]*( Hz)?" label="Hz"'; do
    grep -qE "^set: .*$expected" "$WORK/units.wav.log" || fail "no setting $expected: $(cat "$WORK/units.wav.log")"
done
note "settings with units (-6dB, 25%, 120 Hz) are read as the README says"

# What the plug-in does not have (a unit among them) is refused before anything is rendered;
# malformed settings before the plug-in is even loaded.
for bad in "--set Nothing=1" "--set Style=Shiny" "--set Volume=30" "--set Volume=norm:2" \
           "--set Volume=-6Hz" "--set Reverb=25dB" "--at soon:Volume=0" "--set Volume"; do
    # shellcheck disable=SC2086 # the options are split on purpose
    if "$host" render "$plugin" "$WORK/tone.wav" "$WORK/bad.wav" $bad >"$WORK/bad.log" 2>&1; then
        fail "render $bad succeeded"
    else
        status=$?
        [[ $status == 2 ]] || fail "render $bad exited with $status, expected 2 ($(cat "$WORK/bad.log"))"
    fi
    [[ ! -e "$WORK/bad.wav" ]] || fail "render $bad wrote a file"
done
note "unknown names and values, values out of range and malformed settings exit with 2"
