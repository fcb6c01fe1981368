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
server="qelta-test-$$-$RANDOM"
client="qelta-$$"
jackd_pid=""
jalv_pid=""

cleanup() {
    exec 3>&- 2>/dev/null || true
    [[ -n "$jalv_pid" ]] && stop_process "$jalv_pid" 60
    [[ -n "$jackd_pid" ]] && stop_process "$jackd_pid" 10
    cleanup_workdir
}
trap cleanup EXIT

show_logs() {
    local log
    for log in "$WORK"/*.log; do
        echo "== $(basename "$log")"
        cat "$log"
    done
}

export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1

jackd -n "$server" --no-realtime -d dummy -r 48000 -p 256 >"$WORK/jackd.log" 2>&1 &
jackd_pid=$!

# A client may be refused while the server is still starting: ask until it answers.
server_running() {
    kill -0 "$jackd_pid" 2>/dev/null || return 0
    [[ "$(jack_wait -s "$server" -c 2>>"$WORK/jack-clients.log")" == running ]]
}
wait_until 180 server_running || { show_logs; fail "JACK server $server did not come up"; }
kill -0 "$jackd_pid" 2>/dev/null || { show_logs; fail "jackd quit"; }
note "JACK server $server is up"

ports=""
read_ports() {
    ports=$(jack_lsp -s "$server" 2>>"$WORK/jack-clients.log" | grep "^$client:" || true)
}

# jalv reads commands from its standard input and quits at its end; a FIFO held open
# on fd 3 keeps it running until the test closes it. Its output is line-buffered so
# that its answers can be read while it runs.
start_jalv() {
    rm -f "$WORK/commands"
    mkfifo "$WORK/commands"
    LV2_PATH="$lv2_dir" stdbuf -oL -eL jalv -n "$client" -x "$uri" <"$WORK/commands" >"$WORK/jalv.log" 2>&1 &
    jalv_pid=$!
    exec 3>"$WORK/commands"
}

has_all_ports() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0 # gone: stop waiting, checked below
    read_ports
    (($(grep -c . <<<"$ports") >= 4))
}

# JACK now and then turns a new client away just after another one left; jalv then
# quits at once saying so. That is the server's doing, not the plug-in's: try again.
for attempt in 1 2 3; do
    start_jalv
    wait_until 300 has_all_ports || { show_logs; fail "jalv's ports did not appear"; }
    kill -0 "$jalv_pid" 2>/dev/null && break

    exec 3>&-
    wait "$jalv_pid" 2>/dev/null || true
    jalv_pid=""
    if ! grep -qiE 'jack' "$WORK/jalv.log" || ((attempt == 3)); then
        show_logs
        fail "jalv quit early"
    fi
    note "JACK refused jalv (attempt $attempt), again"
    mv "$WORK/jalv.log" "$WORK/jalv-refused-$attempt.log"
done

echo "$ports"
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    grep -qx "$client:$port" <<<"$ports" || { show_logs; fail "no port $client:$port"; }
done
note "jalv instantiated $uri: two audio inputs, two audio outputs"

# The plug-in answers while it runs: ask for its controls.
echo "controls" >&3
controls_listed() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0
    grep -q 'bypass = ' "$WORK/jalv.log"
}
wait_until 300 controls_listed || { show_logs; fail "jalv did not list the controls"; }
kill -0 "$jalv_pid" 2>/dev/null || { show_logs; fail "jalv quit while running"; }
grep -qE 'MacroParameter_[0-9]{2} = ' "$WORK/jalv.log" || { show_logs; fail "no macro control listed"; }

# Closing its input asks jalv to quit.
exec 3>&-
gone() { ! kill -0 "$jalv_pid" 2>/dev/null; }
wait_until 180 gone || { show_logs; fail "jalv did not quit when its input closed"; }
status=0
wait "$jalv_pid" || status=$?
jalv_pid=""
((status == 0)) || { show_logs; fail "jalv exited with status $status"; }
grep -v '^qelta_MacroParameter_[0-9]* = ' "$WORK/jalv.log" || true
grep -qF "Plugin:       $uri" "$WORK/jalv.log" || fail "jalv did not report the plug-in"
note "jalv quit cleanly"
