#!/usr/bin/env bash
# What an LV2 host's generic controls show: jalv's GTK host with its generic UI, on a private
# X server and a private JACK server, asks the plug-in for its parameters (patch:Get) as a
# DAW does and shows what the plug-in answers in its messages. Every parameter the bundle
# describes must be reported within the first blocks, each at the default the bundle gives
# it (which is what a fresh instance holds), with no change made by anyone.
# usage: jalv-values.sh <folder holding the .lv2 bundle> <uri> <bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lv2_dir=$(realpath -- "$1") uri=$2 bundle=$(realpath -- "$3")
require_file "$lv2_dir"
require_file "$bundle/dsp.ttl"
require_tool jackd
require_tool jack_wait
require_tool jalv.gtk3
require_tool Xvfb
require_tool stdbuf

make_workdir jalv-values
jackd_pid=""
jalv_pid=""
xvfb_pid=""

cleanup() {
    [[ -n "$jalv_pid" ]] && stop_process "$jalv_pid" 60
    [[ -n "$jackd_pid" ]] && stop_process "$jackd_pid" 10
    [[ -n "$xvfb_pid" ]] && stop_process "$xvfb_pid" 10
    cleanup_workdir
}
trap cleanup EXIT

# The parameters the bundle describes, with their defaults: "<id> <default>" per line.
awk '
    /^plug:/ { id = substr($0, 6); next }
    /lv2:default/ && id != "" { v = $2; sub(/;$/, "", v); print id, v + 0 }
    /\.[[:space:]]*$/ { id = "" }' "$bundle/dsp.ttl" | sort >"$WORK/defaults"
expected=$(grep -c . "$WORK/defaults")
((expected > 0)) || fail "dsp.ttl describes no parameter with a default"

# The first value the plug-in reports for each parameter: "<id> <value>" per line.
first_reports() {
    awk -v prefix="$uri:" '
        /patch:property </ { match($0, /<[^>]*>/); id = substr($0, RSTART + 1, RLENGTH - 2); sub("^" prefix, "", id); next }
        /patch:value / && id != "" { match($0, /"[^"]*"/); v = substr($0, RSTART + 1, RLENGTH - 2); if (!(id in seen)) { seen[id] = 1; print id, v + 0 }; id = "" }
    ' "$WORK/jalv.log" | sort
}

start_private_xvfb || fail "no X server for jalv's window"
start_jack_server

all_reported() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0 # gone: stop waiting, checked below
    (($(first_reports | grep -c .) >= expected))
}

for attempt in 1 2 3; do
    LV2_PATH="$lv2_dir" stdbuf -oL -eL jalv.gtk3 --generic-ui --dump --jack-name "qelta-$$" --exact-jack-name "$uri" \
        </dev/null >"$WORK/jalv.log" 2>&1 &
    jalv_pid=$!
    wait_until 300 all_reported || { show_logs | tail -n 80; fail "the plug-in did not report its parameters"; }
    kill -0 "$jalv_pid" 2>/dev/null && break

    wait "$jalv_pid" 2>/dev/null || true
    jalv_pid=""
    jalv_was_refused "$attempt" || { show_logs | tail -n 80; fail "jalv quit early"; }
done

grep -q 'a patch:Get' "$WORK/jalv.log" || note "(jalv did not ask with patch:Get; the plug-in reported all the same)"
first_reports >"$WORK/reported"
note "$(grep -c . "$WORK/reported") of $expected parameters reported without any change made"

# Each reported value is the bundle's default for it (to the precision turtle carries).
mismatches=$(join -a 1 "$WORK/defaults" "$WORK/reported" | awk '
    NF < 3 { print $1 ": not reported"; next }
    { d = $2 - $3; if (d < 0) d = -d; if (d > 1e-4 * (1 + ($2 < 0 ? -$2 : $2))) print $1 ": default " $2 ", reported " $3 }')
[[ -z "$mismatches" ]] || fail "reported values differ from the defaults:"$'\n'"$mismatches"
note "every parameter reported at its default: $(join "$WORK/defaults" "$WORK/reported" | awk '$1 ~ /_0[37]$/ { printf "%s=%s ", $1, $3 }')"
