#!/usr/bin/env bash
# The LV2 bundle names the plug-in by its absolute URI, and lilv finds it there.
# usage: lv2-manifest.sh <bundle> <uri>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bundle=$(realpath -- "$1") uri=$2
manifest="$bundle/manifest.ttl"
require_file "$manifest"

# The subject of "a lv2:Plugin" must be the URI itself, not a name relative to the bundle.
subjects=$(awk '
    /^[[:space:]]*a[[:space:]]+lv2:Plugin/ { print previous }
    NF { previous = $0 }' "$manifest" | sed 's/[[:space:]]*$//')
[[ -n "$subjects" ]] || fail "manifest.ttl declares no lv2:Plugin"
[[ "$subjects" == "<$uri>" ]] || fail "manifest.ttl declares the plug-in as '$subjects', expected '<$uri>'"
note "manifest.ttl: <$uri> a lv2:Plugin"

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
