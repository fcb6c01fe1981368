#!/usr/bin/env bash
# The editor's bypass in an LV2 host: jalv.gtk3 shows the plug-in's editor on a private X
# server and runs it on a private JACK server, with Volume at -24 dB so that the processed
# tone is far below the tone itself. A click on the editor's bypass switch bypasses the
# plug-in and it stays bypassed (the host restates its lv2:enabled port, unchanged, every
# block meanwhile): the switch turns red and the probe hears the tone itself for seconds; a
# second click brings the processed sound back.
# usage: jalv-bypass.sh <folder holding the .lv2 bundle> <uri> <qelta-jack-probe>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lv2_dir=$(realpath -- "$1") uri=$2 probe=$3
require_file "$lv2_dir"
require_file "$probe"
require_tool jackd
require_tool jack_wait
require_tool jalv.gtk3
require_tool Xvfb
require_tool xdotool
require_tool import
require_tool stdbuf

make_workdir jalv-bypass
jackd_pid=""
jalv_pid=""
xvfb_pid=""
probe_pid=""

cleanup() {
    [[ -n "$probe_pid" ]] && stop_process "$probe_pid" 10
    [[ -n "$jalv_pid" ]] && stop_process "$jalv_pid" 60
    [[ -n "$jackd_pid" ]] && stop_process "$jackd_pid" 10
    [[ -n "$xvfb_pid" ]] && stop_process "$xvfb_pid" 10
    cleanup_workdir
}
trap cleanup EXIT

start_private_xvfb || fail "no X server for jalv's window"
start_jack_server

client="qelta-bypass-$$"
window=""

# The editor's window: the one jalv names after the plug-in, once it has its size.
find_window() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0
    window=$(xdotool search --name '^Qelta$' 2>/dev/null | head -n 1)
    [[ -n "$window" ]] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ((WIDTH > 400 && HEIGHT > 200))
}

for attempt in 1 2 3; do
    HOME="$WORK" LV2_PATH="$lv2_dir" stdbuf -oL -eL jalv.gtk3 -n "$client" -x -c MacroParameter_00=-24 "$uri" \
        </dev/null >"$WORK/jalv.log" 2>&1 &
    jalv_pid=$!
    wait_until 300 find_window || { show_logs | tail -n 60; fail "jalv showed no editor window"; }
    kill -0 "$jalv_pid" 2>/dev/null && break

    wait "$jalv_pid" 2>/dev/null || true
    jalv_pid=""
    jalv_was_refused "$attempt" || { show_logs | tail -n 60; fail "jalv quit early"; }
done
note "jalv.gtk3 shows the editor at ${WIDTH}x${HEIGHT}+${X}+${Y}"

# The bypass switch: the power button at the right end of the editor's top bar (the canvas
# scales with the editor, so it sits at the same share of the size).
switch_x=$((X + WIDTH * 1125 / 1164)) switch_y=$((Y + HEIGHT * 37 / 600))

# switch_colour: "red" or "teal" or "other", by the pixels around the switch.
switch_colour() {
    import -window root -crop "24x24+$((switch_x - 12))+$((switch_y - 12))" "$WORK/switch.png" 2>/dev/null || { echo other; return; }
    convert "$WORK/switch.png" -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info: 2>/dev/null | awk '{
        if ($1 > 0.3 && $1 > 1.6 * $2 && $1 > 1.6 * $3) print "red"
        else if ($2 > 0.25 && $2 > 1.3 * $1) print "teal"
        else print "other" }'
}

shows() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0
    [[ "$(switch_colour)" == "$1" ]]
}

wait_until 300 shows teal || { show_logs | tail -n 40; fail "the bypass switch does not show its teal at $switch_x,$switch_y"; }

# listen NAME: the probe records the plug-in for 3 s of tone; prints "<tone peak> <output peak
# over the last quarter>".
listen() {
    "$probe" "$client" --seconds 3 --wait 600 --wav "$WORK/$1.wav" >"$WORK/$1.out" 2>"$WORK/$1.log" &
    probe_pid=$!
    probe_done() { ! kill -0 "$probe_pid" 2>/dev/null || ! kill -0 "$jalv_pid" 2>/dev/null; }
    wait_until 600 probe_done || { show_logs | tail -n 40; fail "the probe did not finish"; }
    kill -0 "$jalv_pid" 2>/dev/null || { show_logs | tail -n 40; fail "jalv quit"; }
    local status=0
    wait "$probe_pid" || status=$?
    probe_pid=""
    ((status == 0)) || { show_logs | tail -n 40; fail "the probe failed (status $status)"; }
    echo "$(sed -n 's/^dry_peak=//p' "$WORK/$1.out") $(sed -n 's/^out_steady_peak=//p' "$WORK/$1.out")"
}

# level PEAKS: the output against the tone, in dB.
level() {
    awk '{ if ($1 <= 0 || $2 <= 0) print -400; else printf "%.1f\n", 20 * log($2 / $1) / log(10) }' <<<"$1"
}

click_switch() {
    xdotool mousemove "$switch_x" "$switch_y" click 1
}

processed=$(level "$(listen processed)")
note "playing: the output at $processed dB against the tone"
awk -v l="$processed" 'BEGIN { exit !(l < -12) }' || fail "with Volume at -24 dB the output is at $processed dB"

click_switch
wait_until 300 shows red || { show_logs | tail -n 40; fail "a click on the bypass switch did not turn it red"; }
bypassed=$(level "$(listen bypassed)")
note "bypassed by the editor: the output at $bypassed dB against the tone, over the last of 3 s"
awk -v l="$bypassed" 'BEGIN { exit !(l > -1 && l < 1) }' || fail "bypassed in the editor, the output is at $bypassed dB (the tone itself: 0 dB)"
[[ "$(switch_colour)" == red ]] || fail "the bypass switch went back from red while the host ran"

click_switch
wait_until 300 shows teal || { show_logs | tail -n 40; fail "a second click did not bring the switch back"; }
again=$(level "$(listen again)")
note "switched on again: the output at $again dB against the tone"
awk -v l="$again" 'BEGIN { exit !(l < -12) }' || fail "switched on again, the output is at $again dB"
