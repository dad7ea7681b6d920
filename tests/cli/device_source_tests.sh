#!/usr/bin/env bash
# A diskette drive as the source of mervok pack and mervok inspect, with loop devices standing in
# for a USB diskette drive (as root): the self-file packed from a device carries the device's
# bytes, and MERVOK.EXE in the DOS machine writes them onto a blank diskette of that format; a
# device of another size and one mounted read-write are refused with nothing written, one
# mounted read-only is read.
#   device_source_tests.sh MERVOK
set -u
source "$(dirname "$0")/../support/checks.sh"
source "$(dirname "$0")/../support/standard_diskette.sh"
usage_unless 1 "$@"
mervok=$1

if [ "$(id -u)" -ne 0 ] || ! losetup -f >/dev/null 2>&1; then
    echo "skipped: loop devices need root (and a free one): a diskette drive as the source is not tried"
    exit 77
fi

work=$(mktemp -d)
devices=()
mounted=()
cleanup() {
    local point device
    for point in "${mounted[@]}"; do umount "$point"; done
    for device in "${devices[@]}"; do losetup -d "$device"; done
    rm -rf "$work"
}
trap cleanup EXIT

attach() {  # FILE [LOSETUP-OPTIONS...]: sets `device` (not in a subshell, for the cleanup)
    device=$(losetup -f --show "${@:2}" "$1") || { echo "FAIL: losetup $*"; exit 1; }
    devices+=("$device")
}

mkdir "$work/out"
outputs() { ls -A "$work/out" | xargs; }

# Each format: pack from the device, the image equals the device, and the DOS program writes it
# onto a blank diskette.
while IFS='|' read -r -u 3 kilobytes name bytes; do
    standard_diskette "$work/master$kilobytes.img" "$kilobytes"
    head -c 5000 /dev/urandom >"$work/data.bin"
    mcopy -i "$work/master$kilobytes.img" "$work/data.bin" ::DATA.BIN
    attach "$work/master$kilobytes.img"
    master=$device
    "$mervok" pack "$master" -o "$work/out/SELF$kilobytes.EXE" >"$work/report" 2>"$work/err"
    check "$name: pack from $master" 0 "$?"
    contains "$name: the report names the device, the format and how it was read" "$work/report" \
        "$master: a $name diskette read, $bytes bytes, from the diskette itself, past every cache"
    contains "$name: the report has the SHA-256 of the device" "$work/report" \
        "SHA-256  $(sha256sum <"$master" | cut -d' ' -f1)"
    check "$name: no warning for the standard layout" "" "$(cat "$work/err")"
    "$mervok" extract "$work/out/SELF$kilobytes.EXE" -o "$work/carried.img" >/dev/null
    same_bytes "$name: the self-file carries the device byte for byte" "$work/carried.img" "$master"

    standard_diskette "$work/blank.img" "$kilobytes"
    "$mervok" run --drive-a "$work/blank.img" --keys '\r' "$work/out/SELF$kilobytes.EXE" >"$work/run"
    check "$name: MERVOK.EXE in the DOS machine writes the self-file's diskette" 0 "$?"
    same_bytes "$name: the blank diskette is now the device's image" "$work/blank.img" "$master"

    "$mervok" inspect "$master" >"$work/inspect"
    check "$name: inspect of the device" 0 "$?"
    contains "$name: it is told as a diskette image" "$work/inspect" "Diskette image"
    contains "$name: the device is named" "$work/inspect" "Device              $master (a block device, read from the diskette itself, past every cache)"
    contains "$name: pack is pointed to" "$work/inspect" "'mervok pack IMAGE -o SELF.EXE' makes one of it"
    contains "$name: its file is listed" "$work/inspect" "DATA.BIN      ---A-          5,000"
    python3 -c 'import json, sys; facts = json.load(sys.stdin); assert facts["kind"] == "image" and facts["block_device"], facts' \
        < <("$mervok" inspect --json "$master")
    check "$name: inspect --json of the device: an image, a block device" 0 "$?"
done 3<<'EOF'
360|5.25-inch 360 KB|368,640
720|3.5-inch 720 KB|737,280
1440|3.5-inch 1.44 MB|1,474,560
EOF

# Refused, with nothing written: one line that says why.
refused() {  # NAME DEVICE EXPECTED-TEXT
    local before
    before=$(outputs)
    "$mervok" pack "$2" -o "$work/out/REFUSED.EXE" >"$work/report" 2>"$work/err"
    check "pack refuses $1" 1 "$?"
    contains "the refusal says why: $1" "$work/err" "$3"
    check "the refusal is one line: $1" 1 "$(wc -l <"$work/err")"
    check "nothing written: $1" "$before" "$(outputs)"
    "$mervok" inspect "$2" >"$work/report" 2>"$work/err"
    check "inspect refuses $1" 1 "$?"
    contains "inspect says why: $1" "$work/err" "$3"
}

truncate -s 1M "$work/large.img"
attach "$work/large.img"
refused "a device of another size" "$device" \
    "has 1,048,576 bytes, which is no diskette: it must have 368,640 (5.25-inch 360 KB), 737,280 (3.5-inch 720 KB) or 1,474,560 (3.5-inch 1.44 MB)"

# This kernel has no vfat: an ext2 file system of a diskette's size stands in for a mounted one.
truncate -s 737280 "$work/ext2.img"
mkfs.ext2 -q -F "$work/ext2.img" >/dev/null 2>&1
attach "$work/ext2.img"
ext2=$device
mkdir "$work/mnt"
if mount "$ext2" "$work/mnt"; then
    mounted+=("$work/mnt")
    refused "a device mounted read-write" "$ext2" "is mounted read-write on $work/mnt; a file system in use may change"
    umount "$work/mnt"
    mounted=()
else
    echo "FAIL: cannot mount an ext2 loop device"
    failures=$((failures + 1))
fi
# Right after the unmount the kernel may still hold the device for a moment on a busy machine
# (EBUSY): the read-only mount is tried a few times.
mounted_ro=false
for _ in $(seq 20); do
    mount -o ro "$ext2" "$work/mnt" 2>/dev/null && { mounted_ro=true; break; }
    sleep 0.2
done
if $mounted_ro; then
    mounted+=("$work/mnt")
    "$mervok" pack "$ext2" -o "$work/out/EXT2.EXE" >"$work/report" 2>"$work/err"
    check "pack reads a device mounted read-only" 0 "$?"
    contains "pack warns of the layout it gives today" "$work/err" "does not describe a 3.5-inch 720 KB diskette"
    "$mervok" extract "$work/out/EXT2.EXE" -o "$work/carried.img" >/dev/null
    same_bytes "the self-file carries the read-only device" "$work/carried.img" "$ext2"
else
    echo "FAIL: cannot mount an ext2 loop device read-only"
    failures=$((failures + 1))
fi

finish
