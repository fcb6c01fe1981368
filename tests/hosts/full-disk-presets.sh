#!/usr/bin/env bash
# A first start on a full disk: the home lies on a small tmpfs, so the factory presets fit only
# in part. Whatever was written is whole (no part of a file, no temporary left), and the next
# start with room writes the missing ones without touching what the user did meanwhile (an
# edited factory preset, a file of the user's in the factory folder, a preset of the same name
# elsewhere). Mounting needs root: the tmpfs lives in a mount namespace of the script's own,
# gone with it. Without root (or without namespaces) the test is skipped, saying why.
# usage: full-disk-presets.sh <qelta-host> <plug-in bundle>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host=$1 bundle=$2
require_file "$host"
require_file "$bundle"

skip() {
    echo "SKIPPED: $*"
    exit 77
}

[[ "$(id -u)" == 0 ]] || skip "mounting a small tmpfs needs root; the write that fails part-way is tested in the unit tests"
require_tool unshare
unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace may be made here"

make_workdir full-disk
trap cleanup_workdir EXIT

factory_count=18

# Runs inside the namespace: one size after the other, each on a fresh tmpfs.
inside() {
    set -euo pipefail
    local host=$1 bundle=$2 work=$3 count=$4 size home presets factory written
    for size in 8k 32k 64k; do
        home="$work/home-$size"
        mkdir -p "$home"
        mount -t tmpfs -o "size=$size,mode=0755" tmpfs "$home"
        presets="$home/.config/Tembrel Audio/Qelta/Presets"
        factory="$presets/Factory Presets"

        HOME="$home" "$host" info "$bundle" >"$work/info-$size-1.log" 2>&1 || { echo "qelta-host info failed on a full disk ($size)"; return 1; }
        written=$(find "$factory" -type f -name '*.qeltapreset' 2>/dev/null | wc -l)
        echo "-- $size free: $written of $count factory presets written on the first start"
        ((written < count)) || { echo "the disk of $size did not fill up: nothing was tested"; return 1; }

        # Nothing half-made: no temporary file, no empty preset, no mark of a whole folder.
        if find "$home" -name '.*.saving-*' | grep -q .; then echo "a temporary file was left ($size)"; return 1; fi
        if find "$factory" -type f -name '*.qeltapreset' -empty 2>/dev/null | grep -q .; then echo "an empty preset was left ($size)"; return 1; fi
        [[ ! -e "$factory/.complete" ]] || { echo "the half-written folder is marked whole ($size)"; return 1; }

        # What the user does meanwhile; then the disk gets room.
        local edited="" own="$factory/Mine.qeltapreset" elsewhere="$presets/Pop Lead.qeltapreset"
        edited=$(find "$factory" -type f -name '*.qeltapreset' 2>/dev/null | sort | head -n 1)
        mount -o remount,size=4m "$home"
        mkdir -p "$factory"
        [[ -z "$edited" ]] || echo "edited by the user" >"$edited"
        echo "the user's own" >"$own"
        echo "the user's Pop Lead" >"$elsewhere"

        HOME="$home" "$host" info "$bundle" >"$work/info-$size-2.log" 2>&1 || { echo "qelta-host info failed with room ($size)"; return 1; }
        written=$(find "$factory" -type f -name '*.qeltapreset' ! -name Mine.qeltapreset | wc -l)
        echo "-- $size, then room: $written of $count factory presets there on the next start"
        ((written == count)) || { echo "the next start left the factory presets incomplete ($size)"; return 1; }
        [[ -z "$edited" || "$(cat "$edited")" == "edited by the user" ]] || { echo "an edited factory preset was replaced ($size)"; return 1; }
        [[ "$(cat "$own")" == "the user's own" ]] || { echo "the user's file in the factory folder was replaced ($size)"; return 1; }
        [[ "$(cat "$elsewhere")" == "the user's Pop Lead" ]] || { echo "the user's preset of a factory name was replaced ($size)"; return 1; }
        [[ -f "$factory/.complete" ]] || { echo "the completed folder is not marked whole ($size)"; return 1; }
        if find "$home" -name '.*.saving-*' | grep -q .; then echo "a temporary file was left ($size)"; return 1; fi

        umount "$home"
    done
}

export -f inside
unshare --mount --propagation private bash -c 'inside "$@"' inside "$host" "$bundle" "$WORK" "$factory_count" \
    >"$WORK/inside.log" 2>&1 || { cat "$WORK/inside.log"; fail "the factory presets were left half-done"; }
cat "$WORK/inside.log"
note "a full disk leaves whole files only, and the next start completes the factory presets"
