#!/usr/bin/env bash
# The Standalone's GUI on a private X server, whatever the built-in canvas holds: its window
# shows the canvas drawn (a picture, not one flat colour), and no other window opens beside
# it (the canvas tells of damaged data or a failure in a message box of its own).
# usage: standalone-gui.sh <Standalone binary> <screenshot.png>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

app=$(realpath -- "$1") shot=$2
require_file "$app"
require_tool Xvfb
require_tool xwininfo
require_tool import
require_tool convert
require_tool identify

make_workdir standalone-gui
xvfb_pid=""
app_pid=""

cleanup() {
    [[ -n "$app_pid" ]] && stop_process "$app_pid" 60
    [[ -n "$xvfb_pid" ]] && stop_process "$xvfb_pid" 10
    cleanup_workdir
}
trap cleanup EXIT

start_private_xvfb || { show_logs; fail "no private X server"; }
note "Xvfb on $DISPLAY"

mkdir -p "$WORK/home" "$(dirname "$shot")"
HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" "$app" >"$WORK/app.log" 2>&1 &
app_pid=$!

# viewable_windows: "id name" of each top-level window on screen.
viewable_windows() {
    local id
    for id in $(timeout 20 xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
        timeout 20 xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        echo "$id $(timeout 20 xwininfo -id "$id" 2>/dev/null | sed -n 's/^xwininfo: Window id: [^ ]* //p')"
    done
}

window=""
find_window() {
    kill -0 "$app_pid" 2>/dev/null || return 0
    window=$(viewable_windows | awk '/"Qelta"/ { print $1; exit }')
    [[ -n "$window" ]]
}
wait_until 300 find_window || { show_logs; fail "no Qelta window appeared"; }
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit before showing its window"; }

# Drawn: the window's pixels are a picture (many colours, none over 95 % of it) and stay so
# from one look to the next.
geometry="" width=0 height=0 colours=0 top=0
field() { awk -F: -v key="$1" '$1 ~ key { gsub(/ /, "", $2); print $2; exit }' <<<"$geometry"; }
window_drawn() {
    kill -0 "$app_pid" 2>/dev/null || return 0
    geometry=$(timeout 20 xwininfo -id "$window" 2>/dev/null) || return 1
    width=$(field "Width") height=$(field "Height")
    local x y
    x=$(field "Absolute upper-left X") y=$(field "Absolute upper-left Y")
    ((width >= 200 && height >= 150)) || return 1
    timeout 20 import -window root "$WORK/screen.png" 2>/dev/null || return 1
    convert "$WORK/screen.png" -crop "${width}x${height}+${x}+${y}" +repage "$shot" 2>/dev/null || return 1
    colours=$(identify -format '%k' "$shot" 2>/dev/null || echo 0)
    top=$(convert "$shot" -format %c histogram:info:- | sort -rn | awk 'NR == 1 { print $1 + 0 }')
    ((colours >= 8 && top * 100 < width * height * 95))
}
wait_until 300 window_drawn || { show_logs; fail "the window shows no canvas ($colours colours, ${width}x${height})"; }
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "the Standalone quit while drawing"; }
note "window $window: ${width}x${height}, $colours colours"

# Nothing else on screen: a message box would be a second top-level window.
others=$(viewable_windows | grep -v "^$window " || true)
[[ -z "$others" ]] || { show_logs; fail "other windows opened beside the Standalone's: $others"; }

stop_process "$app_pid" 60
app_pid=""
note "screenshot $shot; Standalone closed"
