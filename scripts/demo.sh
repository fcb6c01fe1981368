#!/usr/bin/env bash
# Installs the built plug-in for the current user (~/.vst3, ~/.lv2) and renders a vocal
# through the installed VST3: out.wav and its spectrogram out.png in the repository root.
#
# usage: scripts/demo.sh [build dir] [render options]   (default: build)
#        IN=voice.wav scripts/demo.sh build    renders your own file instead of a spoken phrase
#        scripts/demo.sh build --set Style=Bright --at 2:Volume=-6
#                                              passes settings on to qelta-host render
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_arg=${1:-build}
render_options=("${@:2}")
[[ -d "$build_arg" ]] || build_arg="$repo/$build_arg"
[[ -d "$build_arg" ]] || { echo "demo: no build folder '${1:-build}'" >&2; exit 1; }
build=$(cd "$build_arg" && pwd)

die() {
    echo "demo: $*" >&2
    exit 1
}

for tool in sox espeak-ng; do
    command -v "$tool" >/dev/null 2>&1 || die "needs $tool (scripts/bootstrap installs it)"
done

# The build's configuration names the folder its artefacts are in.
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
artefacts="$build/Qelta_artefacts/${config:-Release}"
vst3="$artefacts/VST3/Qelta.vst3"
lv2="$artefacts/LV2/Qelta.lv2"
host="$build/tools/host/qelta-host"
for needed in "$vst3" "$lv2" "$host"; do
    [[ -e "$needed" ]] || die "missing $needed: build first (make demo does)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qelta-demo.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# Install, replacing an older copy whole so that no stale file survives.
install_bundle() {
    local bundle=$1 folder=$2
    local target="$folder/$(basename "$bundle")"
    mkdir -p "$folder"
    rm -rf -- "$target"
    cp -R -- "$bundle" "$target"
    echo "installed $target"
}
install_bundle "$vst3" "$HOME/.vst3"
install_bundle "$lv2" "$HOME/.lv2"

# The input: the given file, or a spoken phrase; 48 kHz stereo either way.
phrase="Qelta is a vocal multi effect by Tembrel Audio"
if [[ -n "${IN:-}" ]]; then
    [[ -f "$IN" ]] || die "IN=$IN: no such file"
    source_file=$IN
    echo "input: $IN"
else
    source_file="$work/speech.wav"
    espeak-ng -w "$source_file" "$phrase"
    echo "input: espeak-ng saying \"$phrase\""
fi
sox -V1 "$source_file" -r 48000 -c 2 -b 24 "$work/input.wav"

out_wav="$repo/out.wav"
out_png="$repo/out.png"
"$host" render "$HOME/.vst3/Qelta.vst3" "$work/input.wav" "$out_wav" "${render_options[@]}"
sox -V1 "$out_wav" -n spectrogram -o "$out_png" -t "Qelta: $(basename "${IN:-speech.wav}")" -x 1200 -y 513

echo
echo "rendered through $HOME/.vst3/Qelta.vst3:"
echo "  audio:       $out_wav"
echo "  spectrogram: $out_png"
