#!/usr/bin/env bash
# mervok write and mervok verify onto targets that stand in for a USB floppy drive: loop devices
# (as root, where the kernel has them), or else image files. A refused target keeps every byte.
#   write_verify_tests.sh MERVOK SELF-FILE
set -u
mervok=$1
self=$2
source "$(dirname "$0")/../support/checks.sh"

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

use_loop=no
if [ "$(id -u)" -eq 0 ] && losetup -f >/dev/null 2>&1; then
    use_loop=yes
else
    echo "note: no loop devices (not root, or none free): the targets are image files instead"
fi

# FILE: sets `target` to a loop device over FILE, or to FILE itself without loop devices. (Not
# in a subshell, so that the device is remembered for the cleanup.)
attach() {
    target=$1
    [ "$use_loop" == yes ] || return 0
    target=$(losetup -f --show "${@:2}" "$1") || { echo "FAIL: losetup $*"; exit 1; }
    devices+=("$target")
}

fat_image() {  # FILE KILOBYTES SECTORS-PER-CLUSTER ROOT-ENTRIES MEDIA HEADS/SECTORS
    rm -f "$1"
    mkfs.fat -C -F 12 -f 2 -r "$4" -s "$3" -S 512 -M "$5" -g "$6" "$1" "$2" >/dev/null
}

write() {  # ARGS...: sets status, standard output and error in files
    "$mervok" write "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}

"$mervok" extract "$self" -o "$work/carried.img" >/dev/null || exit 1

# A formatted 720 KB diskette becomes the carried image, byte for byte, and verifies equal.
fat_image "$work/good.img" 720 2 112 0xF9 2/9
attach "$work/good.img"
good=$target
write "$self" "$good"
check "write onto a formatted 720 KB target" 0 "$status"
same_bytes "the target is the carried image" "$good" "$work/carried.img"
contains "the write says it verified" "$work/out" "and verified: all 1,440 sectors read back equal"
check "no progress bar when standard error is not a terminal" "" "$(cat "$work/err")"
"$mervok" verify "$self" "$good" >"$work/out" 2>&1
check "verify of the written target" 0 "$?"
contains "verify says equal" "$work/out" "Equal: all 1,440 sectors"
sha=$(sha256sum <"$work/carried.img" | cut -d' ' -f1)
check "verify shows the SHA-256 of both" "$sha $sha" "$(awk '$1 == "SHA-256" {print $2}' "$work/out" | xargs)"
"$mervok" verify "$work/carried.img" "$good" >/dev/null 2>&1
check "verify against a raw image" 0 "$?"

# One changed byte in sector 1,000: verify names that sector alone.
printf 'X' | dd of="$good" bs=1 seek=$((1000 * 512 + 17)) conv=notrunc,fsync status=none
"$mervok" verify "$self" "$good" >"$work/out" 2>&1
check "verify of a target with one changed byte" 4 "$?"
contains "verify names the sector" "$work/out" "Different in 1 of 1,440 sectors: sector 1,000 "

# Refused targets: each keeps every byte, --force or not.
refused() {  # NAME TARGET EXPECTED-TEXT [OPTIONS...]
    local name=$1 target=$2 text=$3
    shift 3
    local before
    before=$(sha256sum <"$target" 2>/dev/null)
    write "$@" "$self" "$target"
    check "refused: $name" 1 "$status"
    contains "the refusal says why: $name" "$work/err" "$text"
    check "the refusal is one line: $name" 1 "$(wc -l <"$work/err")"
    check "nothing written: $name" "$before" "$(sha256sum <"$target" 2>/dev/null)"
}

fat_image "$work/other.img" 720 1 224 0xF9 2/9  # 720 KB in size, one sector per cluster
attach "$work/other.img"
other=$target
refused "another format" "$other" "is formatted with another layout than a 3.5-inch 720 KB diskette: sectors per cluster is 1, not 2"
fat_image "$work/large.img" 1440 1 224 0xF0 2/18
attach "$work/large.img"
large=$target
refused "a 1.44 MB target" "$large" "has 1,474,560 bytes; a 3.5-inch 720 KB image needs exactly 737,280"
refused "a 1.44 MB target, --force" "$large" "has 1,474,560 bytes" --force
truncate -s $((737280 - 512)) "$work/short.img"
attach "$work/short.img"
refused "a target one sector short, --force" "$target" "has 736,768 bytes" --force
cp "$self" "$work/copy.exe"
ln -s copy.exe "$work/link.exe"
ln "$work/copy.exe" "$work/hard.exe"
for name in copy.exe link.exe hard.exe; do
    before=$(sha256sum <"$work/copy.exe")
    "$mervok" write --force "$work/copy.exe" "$work/$name" >/dev/null 2>"$work/err"
    check "refused: the source itself as $name" 1 "$?"
    contains "the refusal names the source: $name" "$work/err" "is the source file itself"
    check "the source is unchanged: $name" "$before" "$(sha256sum <"$work/copy.exe")"
done
mkfifo "$work/fifo"
for target in /dev/null "$work/fifo" "$work"; do
    write --force "$self" "$target"
    check "refused: $target" 1 "$status"
    contains "the kind is named: $target" "$work/err" "the target must be a block device or an image file"
done
[ -p "$work/fifo" ] && echo "ok: the FIFO stays a FIFO" || { echo "FAIL: the FIFO was replaced"; failures=$((failures + 1)); }

# --force skips the format check alone: an unformatted target of the right size is written.
truncate -s 737280 "$work/blank.img"
attach "$work/blank.img"
blank=$target
refused "an unformatted target" "$blank" "is not a formatted 3.5-inch 720 KB diskette: bytes per sector 0 is not a FAT value"
write --force "$self" "$blank"
check "--force writes an unformatted target" 0 "$status"
same_bytes "the forced target is the carried image" "$blank" "$work/carried.img"

if [ "$use_loop" == yes ]; then
    # A mounted target: this kernel has no vfat, so an ext2 file system of the image's size.
    truncate -s 737280 "$work/ext2.img"
    mkfs.ext2 -q -F "$work/ext2.img" >/dev/null 2>&1
    attach "$work/ext2.img"
    ext2=$target
    mkdir "$work/mnt"
    if mount "$ext2" "$work/mnt"; then
        mounted+=("$work/mnt")
        refused "a mounted target, --force" "$ext2" "is mounted on $work/mnt; unmount it first" --force
        refused "the image file of a mounted loop device, --force" "$work/ext2.img" "is mounted on" --force
    else
        echo "FAIL: cannot mount an ext2 loop device"
        failures=$((failures + 1))
    fi
    # A disk of the image's size whose partition is mounted: a partition table by hand (one Linux
    # partition from sector 64 to the end), the loop device's partitions scanned (-P).
    truncate -s 737280 "$work/parted.img"
    printf '\x83' | dd of="$work/parted.img" bs=1 seek=$((0x1BE + 4)) conv=notrunc status=none
    printf '\x40\x00\x00\x00\x60\x05\x00\x00' |
        dd of="$work/parted.img" bs=1 seek=$((0x1BE + 8)) conv=notrunc status=none
    printf '\x55\xAA' | dd of="$work/parted.img" bs=1 seek=510 conv=notrunc status=none
    attach "$work/parted.img" -P
    parted=$target
    mkdir "$work/part"
    if [ ! -b "${parted}p1" ]; then
        echo "note: this kernel shows no partitions of loop devices: a mounted partition is not tried"
    elif mkfs.ext2 -q -F "${parted}p1" >/dev/null 2>&1 && mount "${parted}p1" "$work/part"; then
        mounted+=("$work/part")
        refused "a disk whose partition is mounted, --force" "$parted" "is mounted on $work/part" --force
    else
        echo "FAIL: cannot mount the partition of a loop device"
        failures=$((failures + 1))
    fi
    # A device that cannot be opened for writing.
    attach "$work/good.img" -r
    refused "a read-only device" "$target" "is read-only: the diskette is write-protected" --force
else
    echo "note: without loop devices the mounted and the read-only target are not tried"
fi

# On a terminal a progress bar shows on standard error; piped (above) there is none.
in_terminal "$mervok" write --yes "$self" "$good" >"$work/terminal"
check "write on a terminal" 0 "$?"
contains "the progress bar names the chunks" "$work/terminal" "chunk 80/80 100%"
contains "the progress bar shows the rate and the time left" "$work/terminal" "B/s  0:00 left"
contains "the read-back has its bar" "$work/terminal" "reading back"

# Ctrl+C stops after the current chunk and says how far it got: each write is slowed down
# (strace delays every pwrite64 by 0.1 s) so that the signal comes in the middle.
head -c 737280 /dev/urandom >"$work/noise.img"
cp "$work/noise.img" "$work/slow.img"
strace -o /dev/null -e trace=pwrite64 -e inject=pwrite64:delay_exit=100000 -- \
    bash -c 'echo $$ >"$0/pid"; exec "$1" write --force "$2" "$0/slow.img"' \
    "$work" "$mervok" "$self" >"$work/out" 2>"$work/err" </dev/null &
tracer=$!
for _ in $(seq 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
sleep 0.5
kill -INT "$(cat "$work/pid")"
wait "$tracer"
status=$?
if grep -q "ptrace" "$work/err"; then
    echo "note: strace cannot trace here (no ptrace): Ctrl+C is not tried"
else
    check "Ctrl+C stops the write" 130 "$status"
    contains "it says how far it got" "$work/err" "mervok write: stopped by Ctrl+C after "
    chunks=$(sed -n 's/.*after \([0-9]*\) of 80 chunks.*/\1/p' "$work/err")
    if [ -n "$chunks" ] && [ "$chunks" -gt 0 ] && [ "$chunks" -lt 80 ] &&
        cmp -s -n $((chunks * 9216)) "$work/slow.img" "$work/carried.img" &&
        cmp -s -i $((chunks * 9216)) "$work/slow.img" "$work/noise.img"; then
        echo "ok: exactly the chunks it names were written ($chunks)"
    else
        echo "FAIL: the chunks named ('$chunks') are not the chunks written"
        failures=$((failures + 1))
    fi
fi

# A write that fails part-way (strace makes the fifth pwrite64 fail with EIO, as a bad sector
# would): exit 3, the chunk named in one line, the four chunks before it written, nothing after.
cp "$work/noise.img" "$work/failing.img"
strace -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=EIO:when=5 -- \
    "$mervok" write --force "$self" "$work/failing.img" >"$work/out" 2>"$work/err" </dev/null
status=$?
if grep -q "ptrace" "$work/err"; then
    echo "note: strace cannot trace here (no ptrace): a failing write is not tried"
else
    check "a failing write" 3 "$status"
    contains "the failing chunk is named" "$work/err" "cannot write chunk 5 (sectors 72 to 89)"
    contains "it says how far it got" "$work/err" "4 of 80 chunks written, the target is incomplete"
    check "the failure is one line" 1 "$(wc -l <"$work/err")"
    if cmp -s -n $((4 * 9216)) "$work/failing.img" "$work/carried.img" &&
        cmp -s -i $((4 * 9216)) "$work/failing.img" "$work/noise.img"; then
        echo "ok: the chunks before the failure are written, none after it"
    else
        echo "FAIL: the failing write wrote other chunks than the four before the failure"
        failures=$((failures + 1))
    fi
fi

finish
