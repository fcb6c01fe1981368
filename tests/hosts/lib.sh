# Helpers shared by the real-host test scripts; sourced, not run.

set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() {
    echo "-- $*"
}

require_file() {
    [[ -e "$1" ]] || fail "missing $1 (build the plug-in and the host first)"
}

require_tool() {
    command -v "$1" >/dev/null 2>&1 || fail "needs $1 on PATH"
}

# make_workdir NAME: a fresh folder in $WORK, removed by cleanup_workdir.
make_workdir() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/qelta-$1.XXXXXX")
}

cleanup_workdir() {
    if [[ -n "${WORK:-}" && -d "$WORK" ]]; then
        rm -rf -- "$WORK"
    fi
}

# The whole script has a budget a minute shorter than ctest's time-out (QELTA_HOST_TEST_BUDGET
# seconds, set where the test is registered): every wait below ends by then, so a test that
# hangs fails with its logs shown and stops its own servers. A script killed from outside
# leaves its JACK server behind as a process nobody reaps, which JACK takes for a server
# still running under that name.
test_deadline=$((SECONDS + ${QELTA_HOST_TEST_BUDGET:-840}))

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds; fails when
# it has not within SECONDS (or when the script's budget runs out). The bound only protects
# against a hang: nothing here depends on how fast the machine is.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    ((deadline <= test_deadline)) || deadline=$test_deadline
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# stop_process PID [SECONDS]: SIGTERM, then SIGKILL when it has not gone after SECONDS.
stop_process() {
    local pid=$1 limit=${2:-10}
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    local deadline=$((SECONDS + limit))
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# vst3_param_id ID: the number JUCE's VST3 wrapper gives the parameter with this string id
# (the id's Java-style string hash, kept to 31 bits).
vst3_param_id() {
    local text=$1 hash=0 code i
    for ((i = 0; i < ${#text}; i++)); do
        printf -v code '%d' "'${text:i:1}"
        hash=$(((hash * 31 + code) & 0xffffffff))
    done
    echo $((hash & 0x7fffffff))
}

# start_private_xvfb: a 1280x800 X server of our own in the background, its pid in
# $xvfb_pid, DISPLAY exported; needs $WORK (make_workdir). Never :0: JUCE connects to
# ":0.0" when DISPLAY is unset, so any JUCE process running meanwhile (another test, a
# plug-in inside qelta-host) would attach to a server there and die when this test stops
# it. A random number well above the usual ones, and the next one when it is taken; Xvfb
# writes the number to fd 4 once it accepts clients. Fails (status 1) when no display
# could be had; the caller stops $xvfb_pid when done.
start_private_xvfb() {
    xvfb_pid=""
    local first=$((200 + (($$ + RANDOM) % 600))) display
    for ((display = first; display < first + 20; display++)); do
        [[ -e "/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]] && continue
        : >"$WORK/display"
        Xvfb ":$display" -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -noreset \
            4>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
        xvfb_pid=$!
        xvfb_ready() {
            kill -0 "$xvfb_pid" 2>/dev/null || return 0
            grep -qE '^[0-9]+$' "$WORK/display"
        }
        wait_until 180 xvfb_ready || { echo "Xvfb did not start on :$display" >&2; return 1; }
        if kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=":$(head -n 1 "$WORK/display")"
            return 0
        fi
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    done
    echo "no free display from :$first to :$((first + 19))" >&2
    return 1
}

# stop_private_xvfb: stops the X server start_private_xvfb started, if it still runs.
stop_private_xvfb() {
    [[ -n "${xvfb_pid:-}" ]] && stop_process "$xvfb_pid" 10
    return 0
}

# begin_gui_test NAME: a work folder and a private X server for a test of a plug-in's
# window; both go when the script exits.
begin_gui_test() {
    make_workdir "$1"
    xvfb_pid=""
    trap 'stop_private_xvfb; cleanup_workdir' EXIT
    start_private_xvfb || { show_logs; fail "no private X server"; }
    note "Xvfb on $DISPLAY"
}

# colour_share IMAGE RRGGBB: how many pixels of IMAGE have that colour, in per mille.
colour_share() {
    local image=$1 colour=${2^^} total count
    total=$(identify -format '%[fx:w*h]' "$image")
    count=$(convert "$image" -format %c histogram:info:- | awk -v c="#$colour" 'toupper($3) == c { n += $1 } END { print n + 0 }')
    echo $((count * 1000 / total))
}

# jack_tool COMMAND ARGS...: one of JACK's command-line clients (jack_lsp, jack_wait), its
# errors appended to $WORK/jack-clients.log. A client can stay stuck in its connection to
# the server when it connects while others come and go on a loaded machine: it is stopped
# after 30 s and counts as a failed call, which the polls around it simply make again.
jack_tool() {
    timeout -k 5 30 "$@" 2>>"$WORK/jack-clients.log"
}

# start_jack_server: a private JACK server with the dummy driver at 48 kHz, 256 frames,
# named uniquely; sets JACK_DEFAULT_SERVER, jack_server and jackd_pid, logs to
# $WORK/jackd.log. Synchronous mode (-S): every client finishes each cycle before the
# next, so a loaded machine delays cycles instead of dropping what a client wrote; the
# long client time-out keeps a slow cycle from throwing a client out.
start_jack_server() {
    # Names come from a small pool, each held by a lock for as long as its server runs (the
    # lock's descriptor goes to jackd too). JACK keeps one slot per server name in its shared
    # registry, eight in all, and frees the slot of a server that died without leaving only
    # when a server of the same name starts: names never used again would use the slots up.
    # A name whose lock is free can still be taken in the registry, by a server that was
    # killed but never reaped (its process still exists, so JACK counts it as running):
    # jackd then refuses to start ("already active"), and the next name is tried.
    jack_server=""
    local skipped=" " attempt
    take_jack_name() {
        local n
        for n in 0 1 2 3 4 5; do
            [[ "$skipped" == *" $n "* ]] && continue
            exec {jack_name_lock}>"${TMPDIR:-/tmp}/qelta-test-jack-$n.lock" || continue
            if flock -n "$jack_name_lock"; then
                jack_server="qelta-test-$n"
                return 0
            fi
            exec {jack_name_lock}>&-
        done
        return 1
    }
    # A client may be refused while the server is still starting: ask until it answers.
    server_running() {
        kill -0 "$jackd_pid" 2>/dev/null || return 0
        [[ "$(jack_tool jack_wait -s "$jack_server" -c)" == running ]]
    }
    export JACK_NO_AUDIO_RESERVATION=1

    for attempt in 1 2 3 4 5 6; do
        wait_until 300 take_jack_name || fail "no JACK server name came free"
        export JACK_DEFAULT_SERVER="$jack_server"

        jackd -n "$jack_server" --no-realtime -S -t 10000 -d dummy -r 48000 -p 256 >"$WORK/jackd.log" 2>&1 &
        jackd_pid=$!

        wait_until 180 server_running || { show_logs; fail "JACK server $jack_server did not come up"; }
        if kill -0 "$jackd_pid" 2>/dev/null; then
            note "JACK server $jack_server is up"
            return 0
        fi
        wait "$jackd_pid" 2>/dev/null || true
        jackd_pid=""
        grep -q 'already active' "$WORK/jackd.log" || { show_logs; fail "jackd quit"; }

        note "a JACK server named $jack_server is still registered; trying another name"
        mv "$WORK/jackd.log" "$WORK/jackd-$jack_server.log"
        skipped+="${jack_server#qelta-test-} "
        exec {jack_name_lock}>&-
        jack_server=""
    done
    show_logs
    fail "every JACK server name is taken"
}

# start_jalv CLIENT LV2_DIR URI [SYMBOL=VALUE...]: jalv on the private server, reading
# commands from a FIFO held open on fd 3 (jalv quits at the end of its input), its output
# line-buffered into $WORK/jalv.log; each SYMBOL=VALUE is a control port jalv sets before
# it runs the plug-in (its -c); sets jalv_pid.
start_jalv() {
    local client=$1 lv2_dir=$2 uri=$3 control controls=()
    for control in "${@:4}"; do
        controls+=(-c "$control")
    done
    rm -f "$WORK/commands"
    mkfifo "$WORK/commands"
    LV2_PATH="$lv2_dir" stdbuf -oL -eL jalv -n "$client" -x "${controls[@]}" "$uri" <"$WORK/commands" >"$WORK/jalv.log" 2>&1 &
    jalv_pid=$!
    exec 3>"$WORK/commands"
}

# stop_jalv: closes jalv's input, which asks it to quit, and waits for it; fails when it
# does not go or exits with an error.
stop_jalv() {
    exec 3>&-
    gone() { ! kill -0 "$jalv_pid" 2>/dev/null; }
    wait_until 180 gone || { show_logs; fail "jalv did not quit when its input closed"; }
    local status=0
    wait "$jalv_pid" || status=$?
    jalv_pid=""
    ((status == 0)) || { show_logs; fail "jalv exited with status $status"; }
}

# jalv_was_refused ATTEMPT: after jalv quit early, whether JACK turned it away (it does
# now and then just after another client left) so that it is worth trying again.
jalv_was_refused() {
    local attempt=$1
    grep -qiE 'jack' "$WORK/jalv.log" && ((attempt < 3)) || return 1
    note "JACK refused jalv (attempt $attempt), again"
    mv "$WORK/jalv.log" "$WORK/jalv-refused-$attempt.log"
}

# show_logs: every log of the work folder, for a failure report.
show_logs() {
    local log
    for log in "$WORK"/*.log; do
        [[ -e "$log" ]] || continue
        echo "== $(basename "$log")"
        cat "$log"
    done
}

# cleanup_jack: stops jalv and jackd when they still run, and removes the work folder.
cleanup_jack() {
    exec 3>&- 2>/dev/null || true
    [[ -n "${jalv_pid:-}" ]] && stop_process "$jalv_pid" 60
    [[ -n "${jackd_pid:-}" ]] && stop_process "$jackd_pid" 10
    cleanup_workdir
}
