#!/usr/bin/env bash
# Start-up in a real-time host: jalv loads the plug-in on a private JACK server while a
# probe client waits for jalv's ports, feeds them a tone (from the first cycle in which
# jalv takes connections) and records what comes out. The plug-in must sound within
# 100 ms of the tone reaching it, and its output must not step: no jump between two
# samples beyond what the tone itself has (a tenth more for the fades).
#
# usage: jalv-startup.sh <folder holding the .lv2 bundle> <uri> <qelta-jack-probe> [loads]
#
# With several loads it prints a line of figures per load; the figures of the README's
# start-up measurement come from `jalv-startup.sh ... 10`.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lv2_dir=$(realpath -- "$1") uri=$2 probe=$3 loads=${4:-1}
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

# value KEY: a figure of the last probe report.
value() {
    sed -n "s/^$1=//p" "$WORK/probe.out"
}

# One load: the probe first (it waits for the ports), then jalv. Returns 2 when JACK
# turned jalv away, so that the load is tried again.
run_load() {
    local client=$1 attempt=$2
    "$probe" "$client" --seconds 1 --wait 600 >"$WORK/probe.out" 2>"$WORK/probe.log" &
    probe_pid=$!
    start_jalv "$client" "$lv2_dir" "$uri"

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
    dry_step=$(value dry_max_step) out_step=$(value out_max_step)
    [[ -n "$sound" && -n "$tone" && -n "$dry_step" && -n "$out_step" ]] || { show_logs; fail "no figures from the probe"; }

    note "load $load: ports after ${ports} s, tone at ${tone} ms, sound at ${sound} ms after the ports;" \
         "largest step ${out_step} (the tone's ${dry_step}), peak $(value out_peak), settled $(value out_steady_peak)"

    # Sound within 100 ms of the tone reaching the plug-in. JACK takes connections to a
    # client only once it runs, a moment after its ports appear; that moment is jalv's.
    awk -v s="$sound" -v t="$tone" 'BEGIN { exit !(s >= 0 && s - t <= 100) }' \
        || { show_logs; fail "load $load: no sound within 100 ms of the tone (tone at $tone ms, sound at $sound ms)"; }
    awk -v o="$out_step" -v d="$dry_step" 'BEGIN { exit !(o <= 1.1 * d) }' \
        || { show_logs; fail "load $load: the output steps by $out_step, the tone by $dry_step at most"; }
done

note "sound from the start in $loads load(s), without a step"
