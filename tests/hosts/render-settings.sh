#!/usr/bin/env bash
# qelta-host render with parameter settings through a built bundle: --set by name reaches
# the sound from the first block, --at changes it at its sample (by id, by name, as a
# normalised value), and a name or value the plug-in does not have is a usage error.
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

render() {
    local out=$1
    shift
    "$host" render "$plugin" "$WORK/tone.wav" "$out" --tail 0 --float "$@" >"$out.log" \
        || fail "render $* exited with $? ($(cat "$out.log"))"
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
