#!/usr/bin/env bash
# The plug-in in a host whose HOME is of no use: empty, relative, "~", a folder that does not
# exist, a file, a folder that may not be written. For each, in processes of their own, the
# plug-in is created, renders, saves its state and gives it to a fresh instance (qelta-host
# roundtrip and render) and shows its editor (qelta-host editor, a picture that is not blank;
# with "~" too, which JUCE's list of the system's fonts would expand without end: the editor
# draws with the fonts it embeds), and it writes nothing anywhere: not below the missing
# home's parents, not into the file, not into the read-only folder, not into the folder the
# host runs in, not under /.config. Run as root, the host runs as the user nobody, as a host
# does: root would write into any folder. Given an LV2 bundle as well, its editor opens with
# HOME "~" too; given the Standalone, it starts with HOME "~" and shows its window (it takes
# such a HOME as unset: the account's home, which for nobody is a folder that does not exist).
# usage: unusable-home.sh <qelta-host> <plug-in bundle> [<LV2 bundle> [<Standalone>]]
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 bundle=$2 lv2=${3:-} standalone=${4:-}
require_file "$host"
require_file "$bundle"
host=$(realpath "$host") bundle=$(realpath "$bundle") # the host runs in a folder of its own
[[ -z "$lv2" ]] || { require_file "$lv2"; lv2=$(realpath "$lv2"); }
[[ -z "$standalone" ]] || { require_file "$standalone"; require_tool xdotool; standalone=$(realpath "$standalone"); }
require_tool sox
require_tool identify

begin_gui_test unusable-home
app_pid=""
trap '[[ -n "$app_pid" ]] && stop_process "$app_pid" 10; stop_private_xvfb; cleanup_workdir' EXIT

as_user=()
if [[ "$(id -u)" == 0 ]]; then
    require_tool setpriv
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# Everything the host may reach lies in $WORK, open to that user: what it wrongly made shows.
chmod 0755 "$WORK"
cases="$WORK/cases" cwd="$WORK/cwd" out="$WORK/out"
mkdir -m 0777 "$cases" "$cwd" "$out"
mkdir -m 0777 "$cases/missing"
echo "not a folder" >"$cases/a file"
mkdir -m 0555 "$cases/read-only"
sox -n -r 48000 -c 2 -b 24 "$out/in.wav" synth 1 sine 220 gain -12 2>/dev/null || fail "sox could not make the input"
chmod 0644 "$out/in.wav"

snapshot() {
    (cd "$cases" && find . -printf '%p %y %m %s\n' | sort)
    (cd "$cwd" && find . | sort)
    [[ -e /.config/"Tembrel Audio" ]] && echo "/.config/Tembrel Audio exists" || true
}
before=$(snapshot)

# When its first window opens, JUCE's X11 layer asks gsettings for the desktop's theme, and
# gsettings keeps its dconf cache in XDG_CACHE_HOME, else in HOME/.cache, made with all its
# parents (below the current folder for an empty or relative HOME). That is the system's
# program, in the host's process as much as in the plug-in's: its cache goes elsewhere here,
# so that what shows is the plug-in's own.
mkdir -m 0777 "$WORK/system-cache"

run_host() {
    local log=$1
    shift
    (cd "$cwd" && env XDG_CACHE_HOME="$WORK/system-cache" "${as_user[@]}" "$@") >"$log" 2>&1
}

# shows_editor BUNDLE NAME WHAT: the bundle's editor opens with the HOME of the loop and its
# picture, NAME.png, is not blank.
shows_editor() {
    local status=0
    run_host "$out/$2.log" env HOME="$home" "$host" editor "$1" "$out/$2.png" || status=$?
    ((status == 0)) || { cat "$out/$2.log"; fail "$3 with HOME=\"$home\" exited with $status"; }
    colours=$(identify -format '%k' "$out/$2.png")
    ((colours >= 4)) || fail "$3 with HOME=\"$home\" shows only $colours colours"
}

n=0
for home in "" "rel/home" "~" "$cases/missing/deeper/home" "$cases/a file" "$cases/read-only"; do
    n=$((n + 1))
    note "HOME=\"$home\""

    status=0
    run_host "$out/roundtrip-$n.log" env HOME="$home" "$host" roundtrip "$bundle" || status=$?
    ((status == 0)) || { cat "$out/roundtrip-$n.log"; fail "roundtrip with HOME=\"$home\" exited with $status"; }
    grep -q '^roundtrip: OK$' "$out/roundtrip-$n.log" || { cat "$out/roundtrip-$n.log"; fail "the state did not come back with HOME=\"$home\""; }

    status=0
    run_host "$out/render-$n.log" env HOME="$home" "$host" render "$bundle" "$out/in.wav" "$out/out-$n.wav" --tail 0 || status=$?
    ((status == 0)) || { cat "$out/render-$n.log"; fail "render with HOME=\"$home\" exited with $status"; }
    level=$(sox -V1 "$out/out-$n.wav" -n trim 0.3 0.5 stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }')
    awk -v l="${level:-0}" 'BEGIN { exit !(l > 0.01) }' || fail "the render with HOME=\"$home\" is silent (RMS ${level:-none})"

    shows_editor "$bundle" "editor-$n" "the editor"
    [[ "$home" == "~" && -n "$lv2" ]] && shows_editor "$lv2" "editor-lv2" "the LV2's editor"

    if [[ "$home" == "~" && -n "$standalone" ]]; then
        (cd "$cwd" && exec env XDG_CACHE_HOME="$WORK/system-cache" HOME="$home" "${as_user[@]}" "$standalone") \
            >"$out/standalone.log" 2>&1 &
        app_pid=$!
        shows_window() { ! kill -0 "$app_pid" 2>/dev/null || [[ -n "$(xdotool search --onlyvisible --name '^Qelta$' 2>/dev/null)" ]]; }
        wait_until 300 shows_window || { cat "$out/standalone.log"; fail "the Standalone with HOME=\"$home\" shows no window"; }
        kill -0 "$app_pid" 2>/dev/null || { cat "$out/standalone.log"; fail "the Standalone with HOME=\"$home\" quit"; }
        note "the Standalone shows its window with HOME=\"$home\""
        stop_process "$app_pid" 60
        app_pid=""
    fi

    after=$(snapshot)
    [[ "$after" == "$before" ]] || { diff <(echo "$before") <(echo "$after") || true; fail "HOME=\"$home\" left files behind"; }
done

note "with no usable home the plug-in plays, keeps its state in the session and writes nothing"
