#!/usr/bin/env bash
# The Standalone opens its window on a private X server (Xvfb) and shows the built-in
# canvas in it; a screenshot of the screen is kept.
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

start_private_xvfb || { show_logs; fail "no private X server"; }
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

# Once drawn, the window shows the built-in canvas: its stage panels' colour over a fair
# part of the window.
mkdir -p "$(dirname "$shot")"
colours_in_window=0
missing=""
window_drawn() {
    kill -0 "$app_pid" 2>/dev/null || return 0
    timeout 20 import -window root "$shot" 2>/dev/null || return 1
    convert "$shot" -crop "${width}x${height}+${x}+${y}" +repage "$WORK/window.png" 2>/dev/null || return 1
    colours_in_window=$(identify -format '%k' "$WORK/window.png" 2>/dev/null || echo 0)
    missing=""
    for colour in 1d2027; do
        (($(colour_share "$WORK/window.png" "$colour") >= 10)) || missing+=" #$colour"
    done
    [[ -z "$missing" ]]
}
wait_until 300 window_drawn || { show_logs; fail "the window does not show the canvas (missing:$missing, $colours_in_window colours)"; }
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit while drawing"; }
((width >= 1164 && height >= 600)) || fail "the window is ${width}x${height}, smaller than the canvas's 1164x600"

size=$(identify -format '%wx%h' "$shot")
[[ "$size" == "1280x800" ]] || fail "the screenshot is $size, expected the whole 1280x800 screen"
note "screenshot $shot: $size, $colours_in_window colours in the window"

# Still running: quit it.
stop_process "$app_pid" 60
app_pid=""
note "Standalone closed"
