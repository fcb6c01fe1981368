#!/usr/bin/env bash
# The LV2 bundle names the plug-in by its absolute URI, and lilv finds it there.
# With the built-in rack's source (data/rack/builtin-rack.qrack), each knob's port tells a host
# its scale as lilv reads it: logarithmic where the knob is skewed (a midpoint of its own), not
# where it is linear.
# usage: lv2-manifest.sh <bundle> <uri> [<built-in rack source>]
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bundle=$(realpath -- "$1") uri=$2 rack_source=${3:-}
manifest="$bundle/manifest.ttl"
require_file "$manifest"

# The subject of "a lv2:Plugin" must be the URI itself, not a name relative to the bundle.
subjects=$(awk '
    /^[[:space:]]*a[[:space:]]+lv2:Plugin/ { print previous }
    NF { previous = $0 }' "$manifest" | sed 's/[[:space:]]*$//')
[[ -n "$subjects" ]] || fail "manifest.ttl declares no lv2:Plugin"
[[ "$subjects" == "<$uri>" ]] || fail "manifest.ttl declares the plug-in as '$subjects', expected '<$uri>'"
note "manifest.ttl: <$uri> a lv2:Plugin"

# Every preset the bundle offers has a name: a host lists presets by their labels.
unnamed=$(grep -c 'rdfs:label ""' "$manifest" || true)
((unnamed == 0)) || fail "manifest.ttl offers $unnamed preset(s) without a name"
note "manifest.ttl: no preset without a name"

# The plug-in's own description (rdfs:seeAlso) speaks of the same URI.
seealso=$(awk -v s="<$uri>" '
    $0 == s { inside = 1; next }
    inside && /rdfs:seeAlso/ { match($0, /<[^>]*>/); print substr($0, RSTART + 1, RLENGTH - 2) }
    inside && /\.[[:space:]]*$/ { inside = 0 }' "$manifest")
[[ -n "$seealso" ]] || fail "manifest.ttl has no rdfs:seeAlso for the plug-in"
for file in $seealso; do
    require_file "$bundle/$file"
done
grep -qF "<$uri>" "$bundle"/$seealso || fail "$seealso does not mention <$uri>"
note "$seealso describes <$uri>"

# lilv, looking only in the bundle's folder, knows the plug-in by that URI.
if command -v lv2info >/dev/null 2>&1; then
    listing=$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri") || fail "lv2info does not know $uri"
    grep -qF "$uri" <<<"$listing" || fail "lv2info output does not name $uri"
    grep -qE 'Name:[[:space:]]+Qelta' <<<"$listing" || fail "lv2info does not show the name Qelta"
    note "lv2info finds $uri in $(dirname "$bundle")"
fi

# dsp.ttl: the parameters are control ports. Every list's scale points carry the values a
# host sets to choose them, inside the port's range (first item at its minimum, last at its
# maximum, rising), and every port with a unit names it.
dsp="$bundle/dsp.ttl"
require_file "$dsp"
report=$(awk '
    function finish() {
        if (name != "" && points > 0) {
            lists++
            if (first != min || last != max || !rising)
                bad = bad sprintf("%s: items %s..%s in a range of %s..%s%s\n", name, first, last, min, max, rising ? "" : ", not rising")
            if (name == "Style") style = sprintf("%s..%s over %d items", first, last, points)
        }
        if (name != "") ports++
        name = ""; points = 0; rising = 1; port = 0
    }
    /lv2:ControlPort/ { finish(); port = 1; next }
    port && /lv2:designation/ { port = 0; next }
    port && /lv2:name "/ { match($0, /"[^"]*"/); name = substr($0, RSTART + 1, RLENGTH - 2); next }
    port && /lv2:minimum/ { min = $2 + 0 }
    port && /lv2:maximum/ { max = $2 + 0 }
    port && /units:unit/ && name != "" { units++; if (name == "Volume") volume = $2 }
    port && /rdf:value/ {
        rest = $0
        while (match(rest, /rdf:value [^ ;\]]+/)) {
            v = substr(rest, RSTART + 10, RLENGTH - 10) + 0
            if (points > 0 && v <= last) rising = 0
            if (points == 0) first = v
            last = v; points++
            rest = substr(rest, RSTART + RLENGTH)
        }
    }
    /^[[:space:]]*\]/ { finish() }
    /lv2:Parameter|patch:writable|patch:readable/ { properties++ }
    END {
        finish()
        printf "ports=%d\nlists=%d\nunits=%d\nvolume=%s\nstyle=%s\nproperties=%d\n", ports, lists, units, volume, style, properties
        printf "%s", bad
    }' "$dsp")
echo "$report"
grep -q '^ports=[1-9]' <<<"$report" || fail "dsp.ttl describes no parameter as a control port"
grep -q '^lists=[1-9]' <<<"$report" || fail "dsp.ttl describes no list parameter"
grep -qE '^[^=]+: items' <<<"$report" && fail "dsp.ttl: scale points outside their parameter's range"
grep -qx 'style=0..7 over 8 items' <<<"$report" || fail "dsp.ttl: Style's items are not 0..7"
grep -qx 'volume=units:db' <<<"$report" || fail "dsp.ttl: Volume has no unit dB"
grep -q '^units=[1-9]' <<<"$report" || fail "dsp.ttl names no unit"
grep -qx 'properties=0' <<<"$report" || fail "dsp.ttl still describes patch properties"
note "dsp.ttl: parameters as control ports, list items in their ranges, units named"

# One bypass: the host's lv2:enabled port; no parameter of the plug-in's is called a bypass.
grep -q 'lv2:designation lv2:enabled' "$dsp" || fail "dsp.ttl has no lv2:enabled port"
grep -qiE 'lv2:(symbol|name) "[^"]*bypass' "$dsp" && fail "dsp.ttl describes a bypass besides the lv2:enabled port"
note "dsp.ttl: the lv2:enabled port is the one bypass"

# Each knob's scale, as a host reads the description (lilv): a skewed knob (80 Hz at the centre
# of Low Cut's 20..300 Hz) is a logarithmic port, so a host's control and automation lane put
# its middle values at the middle of the travel; a linear knob is not.
if [[ -n "$rack_source" ]]; then
    require_file "$rack_source"
    require_tool lv2info
    # "<name>\t<skewed|linear>" for every knob macro of the rack.
    knobs=$(awk '
        /^macro [0-9]+ "[^"]*" knob / {
            match($0, /"[^"]*"/); name = substr($0, RSTART + 1, RLENGTH - 2)
            printf "%s\t%s\n", name, ($0 ~ / midpoint=/ ? "skewed" : "linear")
        }' "$rack_source")
    grep -q $'\tskewed$' <<<"$knobs" || fail "$rack_source has no skewed knob (Low Cut has a midpoint)"
    grep -q $'\tlinear$' <<<"$knobs" || fail "$rack_source has no linear knob"
    # "<name>\t<logarithmic|->" for every port lilv lists.
    scales=$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri" | awk '
        function finish() { if (name != "") printf "%s\t%s\n", name, (islog ? "logarithmic" : "-"); name = ""; islog = 0; props = 0 }
        /^[[:space:]]*Port [0-9]+:/ { finish(); next }
        /^[[:space:]]*Name:/ { sub(/^[[:space:]]*Name:[[:space:]]*/, ""); name = $0; props = 0; next }
        /^[[:space:]]*Properties:/ { props = 1 }
        /^[[:space:]]*[A-Z][A-Za-z ]*:/ && !/Properties:/ { props = 0 }
        props && /port-props#logarithmic/ { islog = 1 }
        END { finish() }') || fail "lv2info does not know $uri"
    mismatches=$(awk -F '\t' '
        FNR == NR { scale[$1] = $2; next }
        !($1 in scale) { print $1 ": no port"; next }
        $2 == "skewed" && scale[$1] != "logarithmic" { print $1 ": skewed, its port is not logarithmic" }
        $2 == "linear" && scale[$1] == "logarithmic" { print $1 ": linear, its port is logarithmic" }' \
        <(echo "$scales") <(echo "$knobs"))
    [[ -z "$mismatches" ]] || fail "the ports' scales:"$'\n'"$mismatches"
    note "dsp.ttl: logarithmic: $(awk -F '\t' '$2 == "skewed" { printf "%s%s", n++ ? ", " : "", $1 }' <<<"$knobs"); linear: the $(grep -c $'\tlinear$' <<<"$knobs") other knobs"
fi
