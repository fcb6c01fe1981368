#!/usr/bin/env bash
# The Standalone opens its window on a private X server (Xvfb), draws into it, and a
# screenshot of the screen is kept.
# usage: standalone-screenshot.sh <Standalone binary> <screenshot.png>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=$(realpath -- "$1") shot=$2
require_file "$app"
require_tool Xvfb
require_tool xwininfo
require_tool import
require_tool convert
require_tool identify

make_workdir standalone
xvfb_pid=""
app_pid=""

cleanup() {
    [[ -n "$app_pid" ]] && stop_process "$app_pid" 60
    [[ -n "$xvfb_pid" ]] && stop_process "$xvfb_pid" 10
    cleanup_workdir
}
trap cleanup EXIT

show_logs() {
    for log in "$WORK"/*.log; do
        echo "== $(basename "$log")"
        cat "$log"
    done
}

# A display of our own. Never :0: JUCE connects to ":0.0" when DISPLAY is unset, so any
# JUCE process running meanwhile (another test, a plug-in inside qelta-host) would attach
# to a server there and die when this test stops it. A random number well above the
# usual ones, and the next one when it is taken; Xvfb writes the number to fd 4 once it
# accepts clients.
start_xvfb() {
    local display=$1
    [[ -e "/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]] && return 1
    : >"$WORK/display"
    Xvfb ":$display" -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -noreset \
        4>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    xvfb_pid=$!
    display_ready() {
        kill -0 "$xvfb_pid" 2>/dev/null || return 0
        grep -qE '^[0-9]+$' "$WORK/display"
    }
    wait_until 180 display_ready || { show_logs; fail "Xvfb did not start on :$display"; }
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
        return 1
    fi
}

first=$((200 + (($$ + RANDOM) % 600)))
for ((display = first; display < first + 20; display++)); do
    start_xvfb "$display" && break
done
[[ -n "$xvfb_pid" ]] || { show_logs; fail "no free display from :$first to :$((first + 19))"; }
export DISPLAY=":$(head -n 1 "$WORK/display")"
note "Xvfb on $DISPLAY"

# A clean home: no settings of a previous run, nothing written to the user's.
mkdir -p "$WORK/home"
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" "$app" >"$WORK/app.log" 2>&1 &
app_pid=$!

window=""
find_window() {
    kill -0 "$app_pid" 2>/dev/null || return 0
    window=$(timeout 20 xwininfo -root -tree 2>/dev/null | awk '/"Qelta": \(/ { print $1; exit }')
    [[ -n "$window" ]]
}
wait_until 300 find_window || { show_logs; fail "no Qelta window appeared"; }
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit before showing its window"; }

# The window appears first at X's default size; the Standalone sizes it once the plug-in
# is built, which takes a moment with the full built-in rack.
geometry=""
field() { awk -F: -v key="$1" '$1 ~ key { gsub(/ /, "", $2); print $2; exit }' <<<"$geometry"; }
window_sized() {
    kill -0 "$app_pid" 2>/dev/null || return 0
    geometry=$(timeout 20 xwininfo -id "$window" 2>/dev/null) || return 1
    width=$(field "Width") height=$(field "Height")
    [[ -n "$width" && -n "$height" ]] && ((width >= 200 && height >= 150))
}
wait_until 60 window_sized || true
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit before sizing its window"; }
x=$(field "Absolute upper-left X") y=$(field "Absolute upper-left Y")
width=$(field "Width") height=$(field "Height")
note "window $window: ${width}x${height} at $x,$y"
((width >= 200 && height >= 150)) || fail "the window is only ${width}x${height}"

# Once drawn, the window differs from the bare screen: more than one colour inside it.
mkdir -p "$(dirname "$shot")"
colours_in_window=0
window_drawn() {
    kill -0 "$app_pid" 2>/dev/null || return 0
    timeout 20 import -window root "$shot" 2>/dev/null || return 1
    colours_in_window=$(convert "$shot" -crop "${width}x${height}+${x}+${y}" +repage -format '%k' info: 2>/dev/null || echo 0)
    ((colours_in_window > 1))
}
wait_until 300 window_drawn || { show_logs; fail "the window stayed blank ($colours_in_window colour)"; }
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit while drawing"; }

size=$(identify -format '%wx%h' "$shot")
[[ "$size" == "1280x800" ]] || fail "the screenshot is $size, expected the whole 1280x800 screen"
note "screenshot $shot: $size, $colours_in_window colours in the window"

# Still running: quit it.
stop_process "$app_pid" 60
app_pid=""
note "Standalone closed"
