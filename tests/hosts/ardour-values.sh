#!/usr/bin/env bash
# What Ardour shows of the plug-in's controls: Ardour 7, headless (ardour7-lua with its
# "None (Dummy)" audio backend) in a session of its own, inserts the LV2 on an audio track
# and reads each of the plug-in's automation controls: after the insert each must hold the
# default the bundle gives its parameter (what a fresh instance plays); after Ardour changes
# three of them, those three; after the session is saved, closed and loaded again, the same.
# The controls Ardour scales logarithmically are the ports the bundle calls so (Low Cut).
# Meanwhile the plug-in sends Ardour no message it cannot read (Ardour warns of each).
# usage: ardour-values.sh <folder holding the .lv2 bundle> <uri> <bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lv2_dir=$(realpath -- "$1") uri=$2 bundle=$(realpath -- "$3")
require_file "$lv2_dir"
require_file "$bundle/dsp.ttl"
require_tool ardour7-lua

make_workdir ardour-values
trap cleanup_workdir EXIT

# The parameters the bundle describes: "<name>\t<default>" per line, by the name Ardour
# labels its control with (the client's own free-wheeling and enabled ports are the host's,
# not parameters). Control ports; patch properties too, which a bundle of JUCE's wrapper
# alone describes its parameters as.
awk '
    /^plug:/ { port = 1; name = ""; value = ""; next }
    port && /rdfs:label "/ && name == "" { match($0, /"[^"]*"/); name = substr($0, RSTART + 1, RLENGTH - 2) }
    port && /\.[[:space:]]*$/ { if (name != "" && value != "") printf "%s\t%s\n", name, value + 0; port = 0 }
    /lv2:ControlPort/ { port = 1; name = ""; value = ""; next }
    port && /lv2:name "/ { match($0, /"[^"]*"/); name = substr($0, RSTART + 1, RLENGTH - 2) }
    port && /lv2:default / { value = $2; sub(/;$/, "", value) }
    port && /lv2:designation/ { port = 0 }
    port && /^[[:space:]]*\]/ { if (name != "" && value != "") printf "%s\t%s\n", name, value + 0; port = 0 }' \
    "$bundle/dsp.ttl" | sort >"$WORK/defaults"
expected=$(grep -c . "$WORK/defaults" || true)
((expected > 0)) || fail "dsp.ttl describes no control port with a default"
[[ -z "$(cut -f 1 "$WORK/defaults" | uniq -d)" ]] || fail "two ports share a name: $(cut -f 1 "$WORK/defaults" | uniq -d)"

# Ardour's part: one script, run once to make the session and once to load it again. It
# prints "<stage>\t<control name>\t<value>" for every automation control of the plug-in.
cat >"$WORK/session.lua" <<'LUA'
local mode, folder, uri = os.getenv ("QELTA_MODE"), os.getenv ("QELTA_SESSION"), os.getenv ("QELTA_URI")
assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")

local function controls ()
  local route = Session:route_by_name ("Voice")
  assert (route and not route:isnil (), "no track")
  local plugin = route:nth_plugin (0)
  assert (not plugin:isnil (), "no plug-in on the track")
  local automatable = plugin:to_automatable ()
  local result = {}
  for parameter in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (parameter, false)
    -- A control by its label: a port's name (a patch property's control is named by its URI).
    if control and not control:isnil () then
      local label = control:desc ().label
      result[(label ~= nil and label ~= "") and label or control:name ()] = control
    end
  end
  return result
end

local function show (stage)
  for name, control in pairs (controls ()) do
    print (string.format ("%s\t%s\t%.6g", stage, name, control:get_value ()))
  end
end

if mode == "create" then
  assert (create_session (folder, "values", 48000), "no session")
  local tracks = Session:new_audio_track (2, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local plugin = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
  assert (not plugin:isnil (), "Ardour cannot load " .. uri)
  assert (tracks:front ():add_processor_by_index (plugin, 0, nil, true), "the plug-in was not inserted")
  show ("inserted")
  -- The controls Ardour gives a logarithmic scale (its sliders and automation lanes).
  for name, control in pairs (controls ()) do
    if control:desc ().logarithmic then print (string.format ("logarithmic\t%s", name)) end
  end
  local byName = controls ()
  for name, value in pairs ({ ["Volume"] = -6, ["Style"] = 2, ["Reverb"] = 25 }) do
    assert (byName[name], "no control " .. name)
    byName[name]:set_value (value, PBD.GroupControlDisposition.NoGroup)
  end
  sleep (1)
  show ("changed")
  Session:save_state ("", false, false, false, false, false)
  close_session ()
else
  assert (load_session (folder, "values"), "the session did not load")
  sleep (1)
  show ("reloaded")
  close_session ()
end
LUA

run_ardour() {
    local mode=$1
    # Ardour's configuration and caches go into a home of the test's own.
    HOME="$WORK/home" LV2_PATH="$lv2_dir" QELTA_MODE=$mode QELTA_SESSION="$WORK/session" QELTA_URI="$uri" \
        timeout -k 10 $((test_deadline - SECONDS > 30 ? (test_deadline - SECONDS) / 2 : 15)) \
        ardour7-lua "$WORK/session.lua" >"$WORK/$mode.log" 2>&1 </dev/null \
        || { show_logs | tail -n 60; fail "ardour7-lua ($mode) exited with $?"; }
}
mkdir -p "$WORK/home"
run_ardour create
run_ardour load

# stage_values STAGE: "<name>\t<value>" of that stage, sorted.
stage_values() {
    awk -F '\t' -v stage="$1" '$1 == stage { printf "%s\t%s\n", $2, $3 }' "$WORK/create.log" "$WORK/load.log" | sort
}

# expect_stage STAGE NAME=VALUE...: every port's control at its default but those named.
expect_stage() {
    local stage=$1
    shift
    local changes
    changes=$(printf '%s\n' "$@")
    stage_values "$stage" >"$WORK/$stage.values"
    local mismatches
    mismatches=$(awk -F '\t' -v changes="$changes" '
        BEGIN { n = split(changes, list, "\n"); for (i = 1; i <= n; i++) if (split(list[i], kv, "=") == 2) want[kv[1]] = kv[2] }
        FNR == NR { shown[$1] = $2; next }
        {
            value = ($1 in want) ? want[$1] : $2
            if (!($1 in shown)) { print $1 ": no control"; next }
            d = shown[$1] - value; if (d < 0) d = -d
            if (d > 1e-4 * (1 + (value < 0 ? -value : value))) print $1 ": shows " shown[$1] ", expected " value
        }' "$WORK/$stage.values" "$WORK/defaults")
    [[ -z "$mismatches" ]] || { show_logs | tail -n 60; fail "Ardour's controls $stage:"$'\n'"$mismatches"; }
    note "$stage: all $expected controls as expected ($(awk -F '\t' '$1 ~ /^(Volume|Style|Reverb|Low Cut|Dry|Width)$/ { printf "%s=%s ", $1, $2 }' "$WORK/$stage.values"))"
}

expect_stage inserted
expect_stage changed Volume=-6 Style=2 Reverb=25
expect_stage reloaded Volume=-6 Style=2 Reverb=25

# The ports the bundle calls logarithmic are the controls Ardour scales so, and no others.
described=$(awk '
    /lv2:ControlPort/ { port = 1; name = ""; next }
    port && /lv2:name "/ { match($0, /"[^"]*"/); name = substr($0, RSTART + 1, RLENGTH - 2) }
    port && /pprop:logarithmic|port-props#logarithmic/ && name != "" { print name }
    /^[[:space:]]*\]/ { port = 0 }' "$bundle/dsp.ttl" | sort)
[[ -n "$described" ]] || fail "dsp.ttl describes no logarithmic port"
shown=$(awk -F '\t' '$1 == "logarithmic" { print $2 }' "$WORK/create.log" | sort)
[[ "$shown" == "$described" ]] \
    || fail "Ardour scales logarithmically: '${shown//$'\n'/, }'; the bundle describes: '${described//$'\n'/, }'"
note "logarithmic in Ardour as in the bundle: ${shown:-none}"

# Ardour reads the plug-in's patch:Set messages of a file path only, and warns of any other.
warnings=$(cat "$WORK/create.log" "$WORK/load.log" | grep -c 'patch:Set for unknown property' || true)
((warnings == 0)) || fail "Ardour warned $warnings times of a patch:Set it cannot read"
note "Ardour warned of no message from the plug-in"
