#!/usr/bin/env bash
# mervok format as a user runs it: blank image files of each format, whose layout is the one that
# mkfs.fat (the independent maker, tests/support/standard_diskette.sh) gives the format and that
# the real MERVOK.EXE accepts in the DOS machine; the refusals and the question before a target
# loses its files; a loop device (as root) formatted with the file system only, after a yes; and
# the boot sector's one line on a PC in QEMU. The low-level format of a floppy drive is proven
# under Debian's kernel (tests/linux/).
#   format_tests.sh MERVOK BUILD_DIR
set -u
source "$(dirname "$0")/../support/checks.sh"
source "$(dirname "$0")/../support/standard_diskette.sh"
usage_unless 2 "$@"
mervok=$1
build=$2

work=$(mktemp -d)
devices=()
cleanup() {
    local device
    for device in "${devices[@]}"; do losetup -d "$device"; done
    rm -rf "$work"
}
trap cleanup EXIT

format() {  # ARGS...: sets status, standard output and error in files
    "$mervok" format "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}

# Each format: the boot sector's parameter block, both FATs and the root directory as mkfs.fat
# makes them (the volume serial and the boot code apart), and MERVOK.EXE writes its image onto it.
while IFS='|' read -r -u 3 kilobytes name self system; do
    format "$work/new$kilobytes.img" "$kilobytes"
    check "$name: formatted" 0 "$status"
    contains "$name: it says what it made" "$work/out" "$work/new$kilobytes.img: a blank $name diskette, volume serial"
    check "$name: the image's size" $((kilobytes * 1024)) "$(stat -c %s "$work/new$kilobytes.img")"
    standard_diskette "$work/mkfs$kilobytes.img" "$kilobytes"
    if cmp -s -i 11:11 -n 17 "$work/new$kilobytes.img" "$work/mkfs$kilobytes.img" &&
        cmp -s -i 512:512 -n $(((system - 1) * 512)) "$work/new$kilobytes.img" "$work/mkfs$kilobytes.img"; then
        echo "ok: $name: the parameter block, the FATs and the root directory are mkfs.fat's"
    else
        echo "FAIL: $name: the layout differs from mkfs.fat's"
        failures=$((failures + 1))
    fi
    fsck.fat -n "$work/new$kilobytes.img" >"$work/fsck" 2>&1
    check "$name: fsck.fat finds nothing wrong" 0 "$?"
    "$mervok" run --drive-a "$work/new$kilobytes.img" --keys '\r' "$build/dos/$self" >"$work/run" 2>&1
    check "$name: the real MERVOK.EXE writes onto it" 0 "$?"
    "$mervok" verify "$build/dos/$self" "$work/new$kilobytes.img" >/dev/null 2>&1
    check "$name: and the diskette is its image" 0 "$?"
done 3<<'FORMATS'
360|5.25-inch 360 KB|360/MERVOK.EXE|12
720|3.5-inch 720 KB|MERVOK.EXE|14
1440|3.5-inch 1.44 MB|1440/MERVOK.EXE|33
FORMATS

# The refusals: each leaves the file as it was.
cp "$build/diagnosis-disk/DIAG720.IMG" "$work/holding.img"
head -c 1000 /dev/zero >"$work/odd.img"
while IFS='|' read -r -u 3 expected text arguments; do
    before=$(sha256sum "$work/holding.img" "$work/odd.img")
    # shellcheck disable=SC2086
    format ${arguments//WORK/$work}
    check "refused: $arguments" "$expected" "$status"
    contains "the refusal says why: $arguments" "$work/err" "${text//WORK/$work}"
    check "nothing changed: $arguments" "$before" "$(sha256sum "$work/holding.img" "$work/odd.img")"
    [ -e "$work/absent.img" ] && { echo "FAIL: $arguments made a file"; failures=$((failures + 1)); rm -f "$work/absent.img"; }
done 3<<'REFUSALS'
2|SIZE '1200' is none of 360, 720 and 1440|WORK/absent.img 1200
2|a new image file needs SIZE (360, 720 or 1440)|WORK/absent.img
1|'WORK/holding.img' holds files: DIAGNOSE.COM, OPSTART.TXT, LEESMIJ.TXT and 1 more (a FAT12 file system labelled 'DIAGNOSE'); --yes formats it|WORK/holding.img
1|'WORK/odd.img' has 1,000 bytes, no diskette's size; give SIZE (360, 720 or 1440)|WORK/odd.img
REFUSALS

# An image file of another format is replaced whole, after --yes where it holds files.
format --yes "$work/holding.img" 1440
check "--yes formats a file that holds files" 0 "$status"
check "it is replaced by a 1.44 MB diskette" 1474560 "$(stat -c %s "$work/holding.img")"
"$mervok" inspect "$work/holding.img" >"$work/inspect"
contains "inspect finds the layout MERVOK.EXE checks" "$work/inspect" "the layout of a 3.5-inch 1.44 MB diskette"

# A loop device is no diskette drive: asked first; then the file system only, with the word on
# the low-level format.
if [ "$(id -u)" -eq 0 ] && losetup -f >/dev/null 2>&1; then
    head -c 737280 /dev/zero >"$work/loop.img"
    device=$(losetup -f --show "$work/loop.img") && devices+=("$device")
    format "$device"
    check "a loop device without --yes" 1 "$status"
    contains "it is named as no diskette drive" "$work/err" \
        "'$device' is a loop device of '$work/loop.img', not a diskette drive; --yes formats it"
    format --yes "$device" 1440
    check "a loop device of another size" 1 "$status"
    contains "the size is named" "$work/err" "has 737,280 bytes; a 3.5-inch 1.44 MB diskette has exactly 1,474,560"
    format --yes "$device"
    check "a loop device with --yes" 0 "$status"
    contains "the file system only, and why" "$work/out" \
        "the file system only: a low-level format of a USB floppy drive needs the UFI FORMAT UNIT command"
    "$mervok" write --yes "$build/dos/MERVOK.EXE" "$device" >"$work/write" 2>&1
    check "mervok write takes it without --force" 0 "$?"
else
    echo "note: no loop devices (not root, or none free): a block device is not formatted"
fi

# On a PC the boot sector says in one line that the diskette does not start it.
format "$work/boot.img" 720
"$mervok" boot --seconds 4 "$work/boot.img" >"$work/boot" 2>&1
contains "the boot sector's line is on the PC's screen" "$work/boot" "Deze diskette start geen PC; druk op een toets."

finish
