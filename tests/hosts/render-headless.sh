#!/usr/bin/env bash
# qelta-host render needs no display and lines its output up by the latency the plug-in
# reports once prepared. A click rendered with every effect on at 96 kHz comes out where it
# went in (the plug-in is 258 samples late there), in the VST3 and the LV2 alike, and the
# latency the render used is the one `qelta-host latency` measures. Then the same render
# with DISPLAY naming an X server of the test's own that goes away during the render, and
# naming one that is already gone: each completes and writes the same file.
#
# usage: render-headless.sh <qelta-host> <bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 plugin=$2
require_file "$host"
require_file "$plugin"
require_tool sox
require_tool Xvfb

make_workdir render-headless
xvfb_pid=""
trap 'stop_private_xvfb; cleanup_workdir' EXIT

# Every effect on, loud enough for the output ceiling to work.
settings=(--set "Space=Verb + Echo + Double" --set Plate=On --set Throw=On --set Chorus=On --set Flanger=On
          --set Phaser=On --set Octave=On --set "Room Control=On" --set Tighten=On --set Smooth=On
          --set Shimmer=50 --set Volume=6)

# A click (one sample at -6 dBFS) at 0.1 s in a second of silence, at 96 kHz.
click_at=9600
sox -D -r 96000 -c 2 -n -b 24 "$WORK/click.wav" synth 1s square 1 vol 0.5 pad ${click_at}s 86399s

render() {
    local out=$1
    shift
    "$host" render "$plugin" "$WORK/click.wav" "$out" --tail 0 --float "${settings[@]}" "$@" >"$out.log" 2>&1
}

# first_sound FILE: the index of the first sample (left channel) at or above 1 % of its peak.
first_sound() {
    sox -V1 "$1" -t dat - remix 1 | awk '
        /^;/ { next }
        { x = $2 < 0 ? -$2 : $2; value[n++] = x; if (x > peak) peak = x }
        END { for (i = 0; i < n; i++) if (peak > 0 && value[i] >= 0.01 * peak) { print i; exit } print -1 }'
}

render "$WORK/reference.wav" || { cat "$WORK/reference.wav.log"; fail "the render exited with an error"; }
used=$(sed -n 's/^render: .* latency=\([0-9]*\) .*/\1/p' "$WORK/reference.wav.log")
"$host" latency "$plugin" --rate 96000 >"$WORK/latency.log" 2>&1 || { cat "$WORK/latency.log"; fail "qelta-host latency failed"; }
reported=$(sed -n 's/^latency: .* reported=\([0-9]*\) .*/\1/p' "$WORK/latency.log")
[[ -n "$used" && "$used" == "$reported" && "$used" -gt 0 ]] \
    || fail "the render used a latency of '$used' samples, the plug-in reports '$reported'"
# Where it went in: the rack's filters and dynamics smear a click over its first samples (a
# dozen with every effect on), while a render aligned by another latency would put it (or
# the plug-in's input delayed) hundreds of samples away.
at=$(first_sound "$WORK/reference.wav")
((at >= click_at && at <= click_at + 32)) \
    || fail "the click comes out at sample $at, went in at $click_at (latency used: $used)"
note "the click comes out where it went in (first at sample $at for $click_at), aligned by the plug-in's $used samples"

start_private_xvfb || { show_logs; fail "no private X server"; }
display=$DISPLAY

# The server goes away while the plug-in renders: once it is loaded (the settings are
# reported), as a plug-in connects to the display it is given as it loads.
render "$WORK/server-gone.wav" &
render_pid=$!
loaded() { ! kill -0 "$render_pid" 2>/dev/null || grep -q '^set: ' "$WORK/server-gone.wav.log"; }
wait_until 300 loaded || fail "the render did not load the plug-in"
stop_private_xvfb
xvfb_pid=""
status=0
wait "$render_pid" || status=$?
((status == 0)) || { cat "$WORK/server-gone.wav.log"; fail "the render exited with $status when its X server went away"; }
cmp -s "$WORK/reference.wav" "$WORK/server-gone.wav" || fail "the render differs when its X server went away"
note "DISPLAY=$display going away during the render: the same file"

# The server named is gone before the render starts.
DISPLAY=$display render "$WORK/no-server.wav" || { cat "$WORK/no-server.wav.log"; fail "the render failed with DISPLAY naming no server"; }
cmp -s "$WORK/reference.wav" "$WORK/no-server.wav" || fail "the render differs with DISPLAY naming no server"
note "DISPLAY=$display naming no server: the same file"
