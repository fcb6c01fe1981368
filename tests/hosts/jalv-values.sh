#!/usr/bin/env bash
# What an LV2 host's generic controls show: jalv, on a private JACK server, lists the
# plug-in's controls with their values. Every parameter the bundle describes must be listed,
# each at the default the bundle gives it (which is what a fresh instance holds), with no
# change made by anyone; then a control set in jalv reads back as set.
# usage: jalv-values.sh <folder holding the .lv2 bundle> <uri> <bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lv2_dir=$(realpath -- "$1") uri=$2 bundle=$(realpath -- "$3")
require_file "$lv2_dir"
require_file "$bundle/dsp.ttl"
require_tool jackd
require_tool jack_wait
require_tool jalv
require_tool stdbuf

make_workdir jalv-values
jackd_pid=""
jalv_pid=""
trap cleanup_jack EXIT

# The parameters' control ports the bundle describes, with their defaults: "<symbol> <default>"
# per line (the client's own free-wheeling and enabled ports are the host's, not parameters).
awk '
    /lv2:ControlPort/ { port = 1; symbol = ""; value = ""; next }
    port && /lv2:symbol "/ { match($0, /"[^"]*"/); symbol = substr($0, RSTART + 1, RLENGTH - 2) }
    port && /lv2:default / { value = $2; sub(/;$/, "", value) }
    port && /lv2:designation/ { port = 0 }
    port && /^[[:space:]]*\]/ { if (symbol != "" && value != "") print symbol, value + 0; port = 0 }' "$bundle/dsp.ttl" \
    | sort >"$WORK/defaults"
expected=$(grep -c . "$WORK/defaults" || true)
((expected > 0)) || fail "dsp.ttl describes no control port with a default"

# The last value jalv lists for each control: "<symbol> <value>" per line.
listed() {
    sed 's/^> //' "$WORK/jalv.log" | awk '$2 == "=" && NF == 3 { value[$1] = $3 } END { for (s in value) print s, value[s] + 0 }' | sort
}

start_jack_server

all_listed() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0 # gone: stop waiting, checked below
    (($(listed | join - "$WORK/defaults" | grep -c .) >= expected))
}

client="qelta-values-$$"
for attempt in 1 2 3; do
    start_jalv "$client" "$lv2_dir" "$uri"
    echo "controls" >&3
    wait_until 300 all_listed || { show_logs | tail -n 80; fail "jalv did not list the plug-in's controls"; }
    kill -0 "$jalv_pid" 2>/dev/null && break

    exec 3>&-
    wait "$jalv_pid" 2>/dev/null || true
    jalv_pid=""
    jalv_was_refused "$attempt" || { show_logs | tail -n 80; fail "jalv quit early"; }
done

listed >"$WORK/listed"
note "$(join "$WORK/defaults" "$WORK/listed" | grep -c .) of $expected parameters listed without any change made"

# Each listed value is the bundle's default for it (to the precision turtle carries).
mismatches=$(join -a 1 "$WORK/defaults" "$WORK/listed" | awk '
    NF < 3 { print $1 ": not listed"; next }
    { d = $2 - $3; if (d < 0) d = -d; if (d > 1e-4 * (1 + ($2 < 0 ? -$2 : $2))) print $1 ": default " $2 ", listed " $3 }')
[[ -z "$mismatches" ]] || { show_logs | tail -n 80; fail "listed values differ from the defaults:"$'\n'"$mismatches"; }
note "every parameter listed at its default: $(join "$WORK/defaults" "$WORK/listed" | awk '$1 ~ /_0[37]$/ { printf "%s=%s ", $1, $3 }')"

# A control set in the host reads back as set.
echo "set MacroParameter_00 -6" >&3
echo "controls" >&3
volume_set() {
    kill -0 "$jalv_pid" 2>/dev/null || return 0
    [[ "$(listed | awk '$1 == "MacroParameter_00" { print $2 }')" == "-6" ]]
}
wait_until 300 volume_set || { show_logs | tail -n 80; fail "Volume set to -6 in jalv does not read back"; }
stop_jalv
note "Volume set to -6 dB in jalv reads back"
