#!/usr/bin/env bash
# Start-up in a real-time host: jalv loads the plug-in on a private JACK server while a
# probe client waits for jalv's ports, feeds them a tone (from the first cycle in which
# jalv takes connections) and records what comes out. The plug-in must sound within
# 100 ms of the tone reaching it, and its output must not step: no jump between two
# samples beyond what a tone as loud as the output has (a tenth more for the fades). The
# processed sound may be louder than the tone for a moment (a compressor lets the tone's
# onset through before it acts, offline as well): that is no step, a jump is.
#
# Control ports jalv sets before it runs the plug-in (SYMBOL=VALUE, jalv's -c) are the
# settings it starts with: its first 100 ms of sound are those settings' sound, no louder
# than twice what it settles on (not the input it plays before its modules are heard,
# nor a transition from the defaults).
#
# usage: jalv-startup.sh <folder holding the .lv2 bundle> <uri> <qelta-jack-probe> [loads] [SYMBOL=VALUE...]
#
# With several loads it prints a line of figures per load; the figures of the README's
# start-up measurement come from `jalv-startup.sh ... 10`.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lv2_dir=$(realpath -- "$1") uri=$2 probe=$3 loads=${4:-1}
controls=("${@:5}")
require_file "$lv2_dir"
require_file "$probe"
require_tool jackd
require_tool jack_wait
require_tool jalv
require_tool stdbuf

make_workdir jalv-startup
jackd_pid=""
jalv_pid=""
probe_pid=""

cleanup() {
    [[ -n "$probe_pid" ]] && stop_process "$probe_pid" 10
    cleanup_jack
}
trap cleanup EXIT

start_jack_server

# keep_recording LOAD: the tone and the outputs of a failed load (a 3-channel float WAV),
# kept where the work folder's removal does not take them.
keep_recording() {
    local kept
    kept=$(mktemp --suffix=.wav "${TMPDIR:-/tmp}/qelta-jalv-startup-$1.XXXXXX") && cp -- "$WORK/recording.wav" "$kept" \
        && note "the recording (tone, left, right) is kept in $kept"
}

# value KEY: a figure of the last probe report.
value() {
    sed -n "s/^$1=//p" "$WORK/probe.out"
}

# One load: the probe first (it waits for the ports), then jalv. Returns 2 when JACK
# turned jalv away, so that the load is tried again.
run_load() {
    local client=$1 attempt=$2
    "$probe" "$client" --seconds 1 --wait 600 --wav "$WORK/recording.wav" >"$WORK/probe.out" 2>"$WORK/probe.log" &
    probe_pid=$!
    start_jalv "$client" "$lv2_dir" "$uri" "${controls[@]}"

    probe_done() { ! kill -0 "$probe_pid" 2>/dev/null || ! kill -0 "$jalv_pid" 2>/dev/null; }
    wait_until 900 probe_done || { show_logs; fail "the probe did not finish"; }

    if ! kill -0 "$jalv_pid" 2>/dev/null; then
        stop_process "$probe_pid" 10
        probe_pid=""
        exec 3>&-
        wait "$jalv_pid" 2>/dev/null || true
        jalv_pid=""
        jalv_was_refused "$attempt" && return 2
        show_logs
        fail "jalv quit early"
    fi

    local status=0
    wait "$probe_pid" || status=$?
    probe_pid=""
    ((status == 0)) || { show_logs; fail "the probe failed (status $status)"; }
    stop_jalv
}

for ((load = 1; load <= loads; load++)); do
    for attempt in 1 2 3; do
        status=0
        run_load "qelta-$$-$load" "$attempt" || status=$?
        ((status == 2)) || break
    done

    ports=$(value ports_seen_s) tone=$(value tone_start_ms) sound=$(value first_sound_ms)
    dry_step=$(value dry_max_step) out_step=$(value out_max_step) dry_peak=$(value dry_peak) out_peak=$(value out_peak)
    start_peak=$(value out_start_peak) steady_peak=$(value out_steady_peak)
    [[ -n "$sound" && -n "$tone" && -n "$dry_step" && -n "$out_step" && -n "$dry_peak" && -n "$out_peak" \
        && -n "$start_peak" && -n "$steady_peak" ]] \
        || { show_logs; fail "no figures from the probe"; }

    # The largest step a tone of the probe's frequency makes grows with its level.
    step_limit=$(awk -v d="$dry_step" -v p="$dry_peak" -v o="$out_peak" 'BEGIN { printf "%.6f", 1.1 * d * (o > p && p > 0 ? o / p : 1) }')

    note "load $load: ports after ${ports} s, tone at ${tone} ms, sound at ${sound} ms after the ports;" \
         "largest step ${out_step} at $(value out_max_step_ms) ms (the tone's ${dry_step}, at most ${step_limit} at the output's level)," \
         "peak ${out_peak}, ${start_peak} in the first 100 ms, settled ${steady_peak}"

    # Sound within 100 ms of the tone reaching the plug-in. JACK takes connections to a
    # client only once it runs, a moment after its ports appear; that moment is jalv's.
    awk -v s="$sound" -v t="$tone" 'BEGIN { exit !(s >= 0 && s - t <= 100) }' \
        || { show_logs; fail "load $load: no sound within 100 ms of the tone (tone at $tone ms, sound at $sound ms)"; }
    awk -v o="$out_step" -v l="$step_limit" 'BEGIN { exit !(o <= l) }' \
        || { show_logs; keep_recording "$load"; fail "load $load: the output steps by $out_step, a tone as loud by $step_limit at most"; }
    awk -v s="$start_peak" -v p="$steady_peak" 'BEGIN { exit !(s <= 2 * p) }' \
        || { show_logs; keep_recording "$load"; fail "load $load: the first 100 ms peak at $start_peak, over twice the settled $steady_peak"; }
done

note "sound from the start in $loads load(s)${controls:+ with ${controls[*]}}, without a step"
