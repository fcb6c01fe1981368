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

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds; fails when
# it has not within SECONDS. The bound only protects against a hang: nothing here
# depends on how fast the machine is.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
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
