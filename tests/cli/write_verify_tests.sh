#!/usr/bin/env bash
# mervok write and mervok verify onto targets that stand in for a USB floppy drive: loop devices
# (as root, where the kernel has them), or else image files. A refused target keeps every byte.
# Whatever the kernel knows to use a target refuses it: a mount in another mount namespace, a loop
# device on it (also on a loop device, also when its name was deleted or holds a newline), swap,
# the source behind a loop device. One argument: the diagnosis self-file of the target's format,
# from the build and from an installation.
#   write_verify_tests.sh MERVOK SELF-FILE BUILD-DIR CMAKE
set -u
source "$(dirname "$0")/../support/checks.sh"
source "$(dirname "$0")/../support/standard_diskette.sh"
usage_unless 4 "$@"
mervok=$1
self=$2
build=$3
cmake=$4

work=$(mktemp -d)
devices=()
mounted=()
swaps=()
helpers=()
cleanup() {
    local point device index
    for device in "${helpers[@]}"; do kill "$device" 2>/dev/null; wait "$device" 2>/dev/null; done
    for point in "${mounted[@]}"; do umount "$point"; done
    for device in "${swaps[@]}"; do swapoff "$device"; done
    # The last attached first: a loop device on another one holds that one.
    for ((index = ${#devices[@]} - 1; index >= 0; index--)); do losetup -d "${devices[index]}"; done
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


write() {  # ARGS...: sets status, standard output and error in files
    "$mervok" write "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}

"$mervok" extract "$self" -o "$work/carried.img" >/dev/null || exit 1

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


# A formatted 720 KB diskette becomes the carried image, byte for byte, and verifies equal.
standard_diskette "$work/good.img" 720
attach "$work/good.img"
good=$target
if [ "$use_loop" == yes ]; then
    # A loop device is no diskette drive: a mistyped name is a question, not a loss.
    refused "a loop device, no diskette drive" "$good" \
        "'$good' is a loop device of '$work/good.img', not a diskette drive; --yes writes over it"
    contains "the first line names the target" "$work/out" \
        "$good: loop device of '$work/good.img', not a diskette drive, 720 KB diskette, holds a blank FAT file system"
fi
write --yes "$self" "$good"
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

# One changed byte in sector 1000: verify names that sector alone, by cylinder, head and sector too.
printf 'X' | dd of="$good" bs=1 seek=$((1000 * 512 + 17)) conv=notrunc,fsync status=none
"$mervok" verify "$self" "$good" >"$work/out" 2>&1
check "verify of a target with one changed byte" 4 "$?"
contains "verify names the sector" "$work/out" "Different in 1 of 1,440 sectors: sector 1000 (cylinder 55, head 1, sector 2) "

fat_diskette "$work/other.img" 720 1 224 0xF9 2/9  # 720 KB in size, one sector per cluster
attach "$work/other.img"
other=$target
refused "another format" "$other" "is formatted with another layout than a 3.5-inch 720 KB diskette: sectors per cluster is 1, not 2"
standard_diskette "$work/large.img" 1440
attach "$work/large.img"
large=$target
refused "a 1.44 MB target" "$large" "has 1,474,560 bytes; a 3.5-inch 720 KB image needs exactly 737,280"
contains "the refusal names the 1.44 MB self-file" "$work/err" \
    "(it is a 3.5-inch 1.44 MB diskette: the self-file for it is '$(realpath "$build/dos/1440/MERVOK.EXE")')"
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

# The target as the user names it: a missing image file gets the command that makes one; a
# target that holds files is not written over off a terminal without --yes.
write "$self" "$work/missing.img"
check "refused: a missing image file" 1 "$status"
contains "the refusal says how to make one" "$work/err" \
    "'$work/missing.img' does not exist; mervok write writes an existing image file in place, and 'mervok extract $self -o $work/missing.img' makes one"
[ -e "$work/missing.img" ] && { echo "FAIL: the missing image file was made"; failures=$((failures + 1)); }
refused "a target that holds files" "$good" "holds files: DIAGNOSE.COM, OPSTART.TXT, LEESMIJ.TXT and 1 more (a FAT12 file system labelled 'DIAGNOSE'); --yes writes over it"
write --yes "$self" "$good"
check "--yes writes over a target that holds files" 0 "$status"
truncate -s 737280 "$work/ext2-only.img"
mkfs.ext2 -q -F -L data "$work/ext2-only.img" >/dev/null 2>&1
refused "an ext2 target" "$work/ext2-only.img" "holds an ext2 file system labelled 'data', not a formatted 3.5-inch 720 KB diskette"
refused "an ext2 target, --force" "$work/ext2-only.img" "holds an ext2 file system labelled 'data'; --yes writes over it" --force

# --force skips the format check alone: an unformatted target of the right size is written.
truncate -s 737280 "$work/blank.img"
attach "$work/blank.img"
blank=$target
refused "an unformatted target" "$blank" "is not a formatted 3.5-inch 720 KB diskette: bytes per sector 0 is not a FAT value"
contains "the refusal points to mervok format" "$work/err" "('mervok format $blank' formats it; --force writes onto an unformatted one)"
write --force --yes "$self" "$blank"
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
    # A disk of the image's size whose partition is mounted: the partition made with addpart (this
    # kernel reads no partition table of a loop device), from sector 64 to the end.
    truncate -s 737280 "$work/parted.img"
    attach "$work/parted.img"
    parted=$target
    mkdir "$work/part"
    if ! addpart "$parted" 1 64 1376 2>/dev/null || [ ! -b "${parted}p1" ]; then
        echo "note: this kernel makes no partitions of loop devices: a mounted partition is not tried"
        [ "${CI:-}" == true ] && { echo "FAIL: CI needs partitions of loop devices"; failures=$((failures + 1)); }
    elif mkfs.ext2 -q -F "${parted}p1" >/dev/null 2>&1 && mount "${parted}p1" "$work/part"; then
        mounted+=("$work/part")
        refused "a disk whose partition is mounted, --force" "$parted" "is mounted on $work/part" --force
    else
        echo "FAIL: cannot mount the partition of a loop device"
        failures=$((failures + 1))
    fi
    # A device that cannot be opened for writing (over a file of its own: a second loop device on
    # good.img would make that one in use).
    cp "$work/good.img" "$work/readonly.img"
    attach "$work/readonly.img" -r
    refused "a read-only device" "$target" "is read-only: the diskette is write-protected" --force
    # A loop device without a file, at a number that losetup -f does not hand out to others.
    unattached=/dev/loop$((3000 + $$ % 1000))
    if python3 -c 'import fcntl, os, sys; fcntl.ioctl(os.open("/dev/loop-control", os.O_RDWR), 0x4C80, int(sys.argv[1]))' \
        "${unattached#/dev/loop}" 2>/dev/null && [ -b "$unattached" ]; then
        refused "a loop device without a file" "$unattached" "is a loop device with no file attached; attach an image file first"
        python3 -c 'import fcntl, os, sys; fcntl.ioctl(os.open("/dev/loop-control", os.O_RDWR), 0x4C81, int(sys.argv[1]))' \
            "${unattached#/dev/loop}"
    else
        echo "note: no loop device can be added: a loop device without a file is not tried"
    fi
    truncate -s 10M "$work/disk.img"
    attach "$work/disk.img"
    refused "a disk" "$target" "is a 10 MiB disk, not a diskette"
    "$mervok" write "$target" >/dev/null 2>"$work/err" </dev/null
    contains "a disk, with one argument" "$work/err" "is a 10 MiB disk, not a diskette"

    # In use as the kernel sees it, whatever the names and mount namespaces. Each target is an
    # ext2 or FAT diskette of the image's size: only that use refuses it.
    fresh() {  # NAME: a FAT diskette image of the image's size, attached; sets file and target
        file=$work/$1
        standard_diskette "$file" 720
        attach "$file"
    }
    fresh namespace.img
    mkfs.ext2 -q -F "$target" >/dev/null 2>&1
    mkdir "$work/elsewhere"
    unshare -m --propagation private sh -c 'mount "$1" "$2" && touch "$3" && exec sleep 60' \
        - "$target" "$work/elsewhere" "$work/mounted-elsewhere" &
    helpers+=($!)
    for _ in $(seq 50); do [ -e "$work/mounted-elsewhere" ] && break; sleep 0.1; done
    lacks "the other namespace's mount is not in this one's list" /proc/self/mountinfo "$work/elsewhere"
    refused "mounted in another mount namespace, --force" "$target" "is in use: mounted in another mount namespace" --force
    refused "the file of a loop device mounted in another namespace, --force" "$file" "is the backing file of loop device $target; detach it first" --force
    kill "${helpers[-1]}"
    wait "${helpers[-1]}" 2>/dev/null

    fresh lower.img
    lower=$target
    attach "$lower"
    upper=$target
    refused "the lower loop device of a loop on a loop" "$lower" "is the backing device of loop device $upper; detach it first (losetup -d $upper)" --force
    refused "the file under a loop on a loop" "$file" "is the backing file of loop device $lower and, through it, of $upper" --force

    standard_diskette "$work/kept.img" 720
    ln "$work/kept.img" "$work/deleted.img"
    attach "$work/deleted.img"
    rm "$work/deleted.img"
    refused "a file whose loop device's name was deleted" "$work/kept.img" "is the backing file of loop device $target; detach it first" --force
    newline=$work/$'new\nline.img'
    standard_diskette "$newline" 720
    attach "$newline"
    refused "a loop device's file with a newline in its name" "$newline" "is the backing file of loop device $target" --force

    fresh swap.img
    if mkswap "$target" >/dev/null 2>&1 && swapon "$target" 2>/dev/null; then
        swaps+=("$target")
        refused "a loop device in swap" "$target" "is in use as swap" --force
        refused "the file of a loop device in swap" "$file" "is the backing file of loop device $target, which is in use as swap" --force
        swapoff "$target" && unset 'swaps[-1]'
    else
        echo "note: swapon refused here: a loop device in swap is not tried"
    fi
    # A swap file without holes, of the image's size.
    head -c 737280 /dev/zero >"$work/swapfile.img"
    chmod 600 "$work/swapfile.img"
    if mkswap "$work/swapfile.img" >/dev/null 2>&1 && swapon "$work/swapfile.img" 2>/dev/null; then
        swaps+=("$work/swapfile.img")
        refused "an active swap file" "$work/swapfile.img" "is an active swap file" --force
        swapoff "$work/swapfile.img" && unset 'swaps[-1]'
    else
        echo "note: swapon refused here: an active swap file is not tried"
    fi

    # The source behind a loop device (its first 737,280 bytes): --force or not, it stays whole.
    cp "$self" "$work/behind.exe"
    before=$(sha256sum <"$work/behind.exe")
    attach "$work/behind.exe" --sizelimit 737280
    "$mervok" write --force --yes "$work/behind.exe" "$target" >/dev/null 2>"$work/err" </dev/null
    check "refused: the source behind a loop device, --force" 1 "$?"
    contains "the refusal names the source" "$work/err" "is the source file itself, through loop device $target"
    behind=$target
    attach "$behind"
    "$mervok" verify "$work/behind.exe" "$target" >/dev/null 2>"$work/err"
    check "verify refuses the source behind two loop devices" 1 "$?"
    contains "verify names the source" "$work/err" "is the source file itself, through loop devices $target and $behind"
    check "the source behind loop devices is unchanged" "$before" "$(sha256sum <"$work/behind.exe")"
else
    echo "note: without loop devices the mounted and the read-only target are not tried"
fi

# A user without the right to write the target is told so.
cp "$work/carried.img" "$work/theirs.img"
chmod 644 "$work/theirs.img"
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$mervok" write --yes "$self" "$work/theirs.img" \
        >/dev/null 2>"$work/err" </dev/null
    check "refused: a target the user may not write" 1 "$?"
    contains "the refusal says the user lacks the right" "$work/err" "you lack the right to write '$work/theirs.img' (Permission denied)"
else
    echo "note: not root (or no setpriv): a target the user may not write is not tried"
fi

# One argument: the diagnosis self-file of the target's format, from the build tree and from an
# installation, and which one was chosen.
"$mervok" write --yes "$good" >"$work/out" 2>"$work/err" </dev/null
check "one argument from the build tree" 0 "$?"
contains "it names the self-file it chose" "$work/out" \
    "Source: the 3.5-inch 720 KB diagnosis diskette '$(realpath "$build/dos/MERVOK.EXE")', chosen by the size of '$good'"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null || exit 1
"$mervok" extract "$build/dos/1440/MERVOK.EXE" -o "$work/carried1440.img" >/dev/null || exit 1
standard_diskette "$work/blank1440.img" 1440
attach "$work/blank1440.img"
"$work/prefix/bin/mervok" write --yes "$target" >"$work/out" 2>"$work/err" </dev/null
check "one argument from an installation" 0 "$?"
contains "it chose the installed 1.44 MB self-file" "$work/out" \
    "Source: the 3.5-inch 1.44 MB diagnosis diskette '$work/prefix/share/mervok/1440/MERVOK.EXE'"
same_bytes "the 1.44 MB diagnosis diskette is written" "$target" "$work/carried1440.img"
"$work/prefix/bin/mervok" verify "$target" >"$work/out" 2>&1
check "verify with one argument" 0 "$?"
contains "it says what it chose" "$work/out" \
    "Source: the 3.5-inch 1.44 MB diagnosis diskette '$work/prefix/share/mervok/1440/MERVOK.EXE', chosen by the size of '$target'"
check "it names the source once" 1 "$(grep -c '^Source:' "$work/out")"

# A diskette of a format that MERVOK knows but does not carry is that, for write and verify.
truncate -s 1228800 "$work/other.img"
for command in write verify; do
    "$mervok" "$command" "$work/other.img" >"$work/out" 2>"$work/err" </dev/null
    check "$command refuses a 1.2 MB diskette" 1 "$?"
    contains "$command says what it is" "$work/err" \
        "'$work/other.img' is a 5.25-inch 1.2 MB diskette, a format that MERVOK knows but does not carry"
done
rm "$work/other.img"

# Starts `mervok write --force SELF-FILE FILE` in the background, every pwrite64 delayed by
# MICROSECONDS through strace, and waits (up to 10 s) until the command has written its first
# chunk: its process id is in $work/pid (removed first: an earlier run left its own), and strace's
# log $work/strace has a pwrite64 of a whole chunk. Only then is Ctrl+C the command's to take: a
# background job starts with SIGINT ignored, and the command takes it only once the write begins,
# after its checks, which take longer on a busy machine. Only pwrite64 stops the command
# (--seccomp-bpf). Sets `tracer`, the strace process; the command writes to $work/out and
# $work/err.
slow_write() {  # MICROSECONDS FILE
    rm -f "$work/pid" "$work/strace"
    strace -o "$work/strace" -f --seccomp-bpf -e trace=pwrite64 -e inject=pwrite64:delay_exit="$1" -- \
        bash -c 'echo $$ >"$0/pid"; exec "$1" write --force "$2" "$3"' \
        "$work" "$mervok" "$self" "$2" >"$work/out" 2>"$work/err" </dev/null &
    tracer=$!
    for _ in $(seq 100); do
        [ -s "$work/pid" ] && grep -q 'pwrite64(.*, 9216, ' "$work/strace" 2>/dev/null && break
        sleep 0.1
    done
}

# The target's name pointed at a FIFO while the write goes on (each chunk slowed by strace): the
# one descriptor opened at the start keeps the file that was checked, and nothing blocks. Once
# the write ends on its own, once Ctrl+C ends it.
for ending in whole interrupted; do
    head -c 737280 /dev/urandom >"$work/swapped.img"
    slow_write 20000 "$work/swapped.img"
    mv "$work/swapped.img" "$work/moved.img"
    mkfifo "$work/swapped.img"
    [ "$ending" == interrupted ] && kill -INT "$(cat "$work/pid")"
    for _ in $(seq 100); do kill -0 "$tracer" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$tracer" 2>/dev/null; then
        echo "FAIL: the write with a FIFO swapped in did not end within 10 s ($ending)"
        failures=$((failures + 1))
        kill "$(cat "$work/pid")" "$tracer"
        wait "$tracer"
    else
        wait "$tracer"
        status=$?
        if grep -q "ptrace" "$work/err"; then
            echo "note: strace cannot trace here (no ptrace): the FIFO swapped in is not tried"
        elif [ "$ending" == whole ]; then
            check "a FIFO swapped in: the write ends, verified" 0 "$status"
            same_bytes "a FIFO swapped in: the checked file holds the image" "$work/moved.img" "$work/carried.img"
        else
            check "a FIFO swapped in: Ctrl+C ends the write" 130 "$status"
        fi
    fi
    [ -p "$work/swapped.img" ] || { echo "FAIL: the FIFO was replaced"; failures=$((failures + 1)); }
    rm -f "$work/swapped.img" "$work/moved.img"
done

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
slow_write 100000 "$work/slow.img"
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

# Writes that fail part-way, as a bad sector would (strace makes the Nth pwrite64 calls fail; the
# fifth is chunk 5's, the sixth its second try, then come its 18 sectors one by one):
#   EIO for chunk 5 and its retry, every sector then written: the write goes on, verified;
#   EIO also for the first sector alone: exit 3, that sector named by cylinder, head and sector,
#     the four chunks before it and the rest of chunk 5 written, nothing after it;
#   ENOSPC twice: no bad sector but another fault, the chunk named, exit 3.
failing_write() {  # ERROR WHEN
    cp "$work/noise.img" "$work/failing.img"
    strace -o /dev/null -e trace=pwrite64 -e "inject=pwrite64:error=$1:when=$2" -- \
        "$mervok" write --force "$self" "$work/failing.img" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}
failing_write EIO 5..6
if grep -q "ptrace" "$work/err"; then
    echo "note: strace cannot trace here (no ptrace): a failing write is not tried"
else
    check "a chunk that fails twice and then sector by sector is written" 0 "$status"
    same_bytes "the retried chunk is on the target" "$work/failing.img" "$work/carried.img"

    failing_write EIO 5..7
    check "a bad sector" 3 "$status"
    contains "the bad sector is named" "$work/err" \
        "cannot write sector 72 (cylinder 4, head 0, sector 1) of '$work/failing.img': the diskette has bad sectors"
    contains "it says what the target holds" "$work/err" "the target holds the image's first 72 of 1,440 sectors (4 of 80 chunks)"
    contains "it says the diskette cannot become a diagnosis diskette" "$work/err" \
        "This diskette cannot become a working diagnosis diskette: use another one, or 'mervok format' it first"
    check "the failure is one line" 1 "$(wc -l <"$work/err")"
    if cmp -s -n $((72 * 512)) "$work/failing.img" "$work/carried.img" &&
        cmp -s -i $((72 * 512)):$((72 * 512)) -n 512 "$work/failing.img" "$work/noise.img" &&
        cmp -s -i $((73 * 512)):$((73 * 512)) -n $((17 * 512)) "$work/failing.img" "$work/carried.img" &&
        cmp -s -i $((90 * 512)) "$work/failing.img" "$work/noise.img"; then
        echo "ok: all but the bad sector up to its chunk's end is written, nothing after it"
    else
        echo "FAIL: the write with a bad sector wrote other sectors than those before it and the rest of its chunk"
        failures=$((failures + 1))
    fi

    failing_write ENOSPC 5..6
    check "a failing write" 3 "$status"
    contains "the failing chunk is named" "$work/err" "cannot write chunk 5 (sectors 72 to 89)"
    contains "it says how far it got" "$work/err" "4 of 80 chunks written, the target is incomplete"
    if cmp -s -n $((4 * 9216)) "$work/failing.img" "$work/carried.img" &&
        cmp -s -i $((4 * 9216)) "$work/failing.img" "$work/noise.img"; then
        echo "ok: the chunks before the failure are written, none after it"
    else
        echo "FAIL: the failing write wrote other chunks than the four before the failure"
        failures=$((failures + 1))
    fi
fi

finish
