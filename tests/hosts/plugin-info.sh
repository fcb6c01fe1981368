#!/usr/bin/env bash
# qelta-host info on a built bundle: identity, buses, bypass and the macros in use.
# usage: plugin-info.sh <qelta-host> <VST3|LV2> <bundle> [<built-in rack as tree text>]
# With the built-in rack's tree text (data/generated/rackProcessorSaveTree.qtree), the host's
# parameters must be exactly the bypass and the rack's macros, in macro number order.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 format=$2 plugin=$3 rack_text=${4:-}
require_file "$host"
require_file "$plugin"

info=$("$host" info "$plugin") || fail "qelta-host info exited with $?"
echo "$info"

expect_line() {
    grep -qxF -- "$1" <<<"$info" || fail "no line '$1'"
}

expect_match() {
    grep -qE -- "$1" <<<"$info" || fail "no line matching '$1'"
}

expect_line "format: $format"
expect_line "name: Qelta"
expect_line "manufacturer: Tembrel Audio"

# One stereo input, one stereo output, and no sidechain.
expect_line "input-buses: 1"
expect_line "output-buses: 1"
expect_match '^bus input 0 name="Input" channels=2 enabled=yes main=yes '
expect_match '^bus output 0 name="Output" channels=2 enabled=yes main=yes '
expect_line "total-input-channels: 2"
expect_line "total-output-channels: 2"
if grep -qi 'sidechain' <<<"$info"; then
    fail "a sidechain shows up"
fi

expect_match '^latency-samples: [0-9]+$'
expect_match '^tail-seconds: '

# Parameter ids are unique.
duplicates=$(grep -oE '^param [0-9]+ id="[^"]*"' <<<"$info" | sed 's/^param [0-9]* //' | sort | uniq -d)
[[ -z "$duplicates" ]] || fail "duplicate parameter ids: $duplicates"

# The host sees one bypass switch: the plug-in's "bypass" (VST3), the lv2:enabled port (LV2).
expect_match '^param [0-9]+ .* bypass=yes$'
bypasses=$(grep -ciE '^param [0-9]+ .*(short-id="[^"]*bypass"|name="bypass")' <<<"$info" || true)
((bypasses == 1)) || fail "$bypasses parameters named or called bypass (expected one)"

# Macro numbers found, one a line.
case "$format" in
    VST3)
        # VST3 carries numbers only: JUCE derives them from the string ids.
        expect_match "^param 0 id=\"$(vst3_param_id bypass)\" .* bypass=yes\$"
        declare -A present=()
        while read -r id; do
            present[$id]=1
        done < <(grep -oE '^param [0-9]+ id="[0-9]+"' <<<"$info" | grep -oE '[0-9]+"$' | tr -d '"')
        macros=$(for n in $(seq -w 0 99); do
            if [[ -n "${present[$(vst3_param_id "MacroParameter_$n")]:-}" ]]; then
                echo "$n"
            fi
        done)
        ;;
    LV2)
        expect_match '^param [0-9]+ id="sym:enabled" .* bypass=yes$'
        macros=$(grep -oE '^param [0-9]+ id="[^"]*" short-id="MacroParameter_[0-9]{2}" ' <<<"$info" \
                     | grep -oE 'short-id="MacroParameter_[0-9]{2}"' | grep -oE '[0-9]{2}' | sort)
        ;;
    *)
        fail "unknown format $format"
        ;;
esac

[[ -n "$macros" ]] || fail "no MacroParameter_NN parameter"
count=$(wc -l <<<"$macros")

# Only the macros the built-in rack uses are host parameters (64 at most).
((count <= 64)) || fail "$count macro parameters"

if [[ -n "$rack_text" ]]; then
    require_file "$rack_text"
    # The macro nodes of the definition: children of MacroSettings, four spaces in.
    expected=$(grep -oE '^    MacroParameter_[0-9]{2}$' "$rack_text" | grep -oE '[0-9]{2}$')
    [[ -n "$expected" ]] || fail "no macro in $rack_text"

    # The macros in the host's parameter order, and everything that is not a macro.
    case "$format" in
        VST3)
            declare -A number_of=()
            for n in $expected; do
                number_of[$(vst3_param_id "MacroParameter_$n")]=$n
            done
            in_order=$(grep -oE '^param [0-9]+ id="[0-9]+"' <<<"$info" | grep -oE '[0-9]+"$' | tr -d '"' \
                           | while read -r id; do [[ -n "${number_of[$id]:-}" ]] && echo "${number_of[$id]}"; done)
            others=$(grep -cE '^param [0-9]+ ' <<<"$info")
            others=$((others - $(wc -l <<<"$expected")))
            ((others == 1)) || fail "$others parameters besides the macros (expected only the bypass)"
            ;;
        LV2)
            in_order=$(grep -oE 'short-id="MacroParameter_[0-9]{2}"' <<<"$info" | grep -oE '[0-9]{2}')
            # The bypass is the lv2:enabled port; the macros are control ports.
            others=$(grep -E '^param [0-9]+ ' <<<"$info" | grep -vcE 'short-id="MacroParameter_[0-9]{2}"')
            ((others == 1)) || fail "$others parameters besides the macros (expected only the lv2:enabled port)"
            ;;
    esac

    [[ "$(echo $in_order)" == "$(echo $expected)" ]] \
        || fail "host macros $(echo $in_order) differ from the built-in rack's $(echo $expected)"
    note "$format: the host parameters are the bypass and the built-in rack's macros in number order"
fi

note "$format: Input/Output stereo, no sidechain, bypass, $count macro parameters ($(echo $macros))"
