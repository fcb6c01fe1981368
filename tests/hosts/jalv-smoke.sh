#!/usr/bin/env bash
# A third-party LV2 host: jalv runs the plug-in against a private JACK server with the
# dummy driver, lists its controls on request, and quits cleanly when its input closes.
# usage: jalv-smoke.sh <folder holding the .lv2 bundle> <uri>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lv2_dir=$(realpath -- "$1") uri=$2
require_file "$lv2_dir"
require_tool jackd
require_tool jack_wait
require_tool jack_lsp
require_tool jalv
require_tool stdbuf

make_workdir jalv
client="qelta-$$"
jackd_pid=""
jalv_pid=""
trap cleanup_jack EXIT

start_jack_server

ports=""
read_ports() {
    ports=$(jack_tool jack_lsp -s "$jack_server" | grep "^$client:" || true)
}

has_all_ports() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0 # gone: stop waiting, checked below
    read_ports
    (($(grep -c . <<<"$ports") >= 4))
}

for attempt in 1 2 3; do
    start_jalv "$client" "$lv2_dir" "$uri"
    wait_until 300 has_all_ports || { show_logs; fail "jalv's ports did not appear"; }
    kill -0 "$jalv_pid" 2>/dev/null && break

    exec 3>&-
    wait "$jalv_pid" 2>/dev/null || true
    jalv_pid=""
    jalv_was_refused "$attempt" || { show_logs; fail "jalv quit early"; }
done

echo "$ports"
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    grep -qx "$client:$port" <<<"$ports" || { show_logs; fail "no port $client:$port"; }
done
note "jalv instantiated $uri: two audio inputs, two audio outputs"

# The plug-in answers while it runs: ask for its controls (the parameters' control ports).
echo "controls" >&3
controls_listed() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0
    grep -qE 'MacroParameter_[0-9]{2} = ' "$WORK/jalv.log"
}
wait_until 300 controls_listed || { show_logs; fail "jalv did not list the controls"; }
kill -0 "$jalv_pid" 2>/dev/null || { show_logs; fail "jalv quit while running"; }

# One bypass: the host's own (the lv2:enabled port, which jalv keeps to itself), no control.
grep -qiE '^(> )?[a-z_]*bypass = ' "$WORK/jalv.log" && { show_logs; fail "a bypass control is listed besides the host's port"; }

stop_jalv
grep -v '^qelta_MacroParameter_[0-9]* = ' "$WORK/jalv.log" || true
grep -qF "Plugin:       $uri" "$WORK/jalv.log" || fail "jalv did not report the plug-in"
note "jalv quit cleanly"
