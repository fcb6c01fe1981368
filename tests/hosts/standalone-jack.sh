#!/usr/bin/env bash
# The Standalone on JACK: with a private JACK server (dummy driver) running, the Standalone,
# its audio set to JACK in its settings as a user would leave them, lists JACK among its
# device types and opens it: its client registers its ports, which JUCE connects to the
# server's system ports, and a tone a probe client feeds to its inputs comes out processed.
# usage: standalone-jack.sh <Standalone binary> <qelta-jack-probe>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=$(realpath -- "$1") probe=$(realpath -- "$2")
require_file "$app"
require_file "$probe"
require_tool Xvfb
require_tool jackd
require_tool jack_wait
require_tool jack_lsp

make_workdir standalone-jack
jackd_pid=""
xvfb_pid=""
app_pid=""
probe_pid=""

cleanup() {
    [[ -n "$probe_pid" ]] && stop_process "$probe_pid" 10
    [[ -n "$app_pid" ]] && stop_process "$app_pid" 60
    [[ -n "$xvfb_pid" ]] && stop_process "$xvfb_pid" 10
    cleanup_jack
}
trap cleanup EXIT

start_private_xvfb || { show_logs; fail "no private X server"; }
note "Xvfb on $DISPLAY"
start_jack_server

# A clean home whose settings choose JACK, the server's "system" ports both ways, and
# leave the input on (the Standalone mutes it until told otherwise).
mkdir -p "$WORK/home/.config"
cat >"$WORK/home/.config/Qelta.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioInputDeviceName="system" audioOutputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

# The probe waits for the Standalone's ports (it writes ports_seen_s the moment it sees them),
# feeds them a tone and records what returns. The script asks the server nothing itself until
# the probe is done: every client that comes and goes sends notifications to the others.
"$probe" Qelta --ports in_1,in_2,out_1,out_2 --seconds 2 --wait 780 >"$WORK/probe.out" 2>"$WORK/probe.log" &
probe_pid=$!

ports_seen() {
    kill -0 "$app_pid" 2>/dev/null && kill -0 "$probe_pid" 2>/dev/null || return 0
    grep -q '^ports_seen_s=' "$WORK/probe.out"
}

# While it opens the device, JUCE opens and closes a JACK client of its own to list the
# server's ports, and JACK's client library can stall in a close that a notification
# crosses: a Standalone without ports after four minutes is started again, twice at most.
for attempt in 1 2 3; do
    HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" "$app" >"$WORK/app.log" 2>&1 &
    app_pid=$!
    wait_until 240 ports_seen || true
    grep -q '^ports_seen_s=' "$WORK/probe.out" && break
    kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit before opening JACK"; }
    kill -0 "$probe_pid" 2>/dev/null || { show_logs; fail "the probe quit before the Standalone's ports appeared"; }
    ((attempt < 3)) || { show_logs; fail "the Standalone never registered its JACK ports"; }
    note "the Standalone has no JACK ports after 240 s (attempt $attempt); starting it again"
    stop_process "$app_pid" 60
    mv "$WORK/app.log" "$WORK/app-$attempt.log"
done

# The tone goes through the plug-in and comes out.
probe_done() { ! kill -0 "$probe_pid" 2>/dev/null || ! kill -0 "$app_pid" 2>/dev/null; }
wait_until 900 probe_done || { show_logs; fail "the probe did not finish"; }
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit while the probe ran"; }
status=0
wait "$probe_pid" || status=$?
probe_pid=""
((status == 0)) || { show_logs; fail "the probe failed (status $status)"; }

ports=""
client_ports() {
    ports=$(jack_tool jack_lsp -s "$jack_server" | grep '^Qelta:' || true)
    grep -qx 'Qelta:out_2' <<<"$ports"
}
wait_until 120 client_ports || { show_logs; echo "$ports"; fail "the server does not list the Standalone's ports"; }
note "ports: $(tr '\n' ' ' <<<"$ports")"
grep -qx 'Qelta:in_1' <<<"$ports" || fail "no input port in_1"

# JUCE connects the device's channels to the ports of the device chosen: "system".
connections=""
connected() {
    connections=$(jack_tool jack_lsp -s "$jack_server" -c || true)
    awk '/^Qelta:out_1$/ { port = 1; next } /^[^ \t]/ { port = 0 } port && /system:playback_1/ { found = 1 } END { exit ! found }' \
        <<<"$connections"
}
wait_until 120 connected || { show_logs; echo "$connections"; fail "Qelta:out_1 is not connected to system:playback_1"; }

value() { sed -n "s/^$1=//p" "$WORK/probe.out"; }
peak=$(value out_steady_peak)
note "tone peak $(value dry_peak), output's steady peak $peak"
awk -v p="$peak" 'BEGIN { exit ! (p > 0.01) }' || { show_logs; fail "no sound came out of the Standalone (steady peak $peak)"; }

stop_process "$app_pid" 60
app_pid=""
note "Standalone closed"
