#!/usr/bin/env bash
# mervok run's command line: its help, its refusals (exit status 2; diskette images in use among
# them), the program's own exit code and output, machine faults (125 with a message on standard
# error), and a diskette write that the host fails part-way.
#   run_command_tests.sh MERVOK PROGRAMS BARE_EXE MKFS_FAT
#     PROGRAMS: the folder of the assembled test programs; BARE_EXE: build/dos/bare/MERVOK.EXE
set -u
source "$(dirname "$0")/../../support/checks.sh"
source "$(dirname "$0")/../../support/mz_executable.sh"
source "$(dirname "$0")/../../support/standard_diskette.sh"
usage_unless 4 "$@"
mervok=$1
programs=$2
bare=$3
mkfs_fat=$4
work=$(mktemp -d)
trap 'umount "$work/small" "$work/mnt" 2>/dev/null; [ -n "${loop:-}" ] && losetup -d "$loop" 2>/dev/null; rm -rf "$work"' EXIT

# The test programs, each in an MZ executable of its own.
for name in display keys entry_state runaway disk_write; do mz_executable "$programs/$name.bin" "$work/$name.exe"; done

run() {  # ARGS... : sets status, with standard output and error in files
    "$mervok" run "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}

run --help
check "--help succeeds" 0 "$status"
contains "--help describes the command" "$work/out" "usage: mervok run [OPTIONS] PROGRAM.EXE [ARGS...]"
"$mervok" help run >"$work/out" 2>&1
contains "mervok help run is run --help" "$work/out" "usage: mervok run [OPTIONS] PROGRAM.EXE [ARGS...]"

for refused in "" "--bogus $work/display.exe" "--fail nonsense $work/display.exe" "--keys \\q $work/display.exe" \
    "--dir" "--max-instructions 0 $work/display.exe" "--write-protect c $work/display.exe" \
    "--write-protect a=0 $work/display.exe" "--write-protect a=12345h $work/display.exe" \
    "--empty c $work/display.exe" "--insert a $work/display.exe" "--insert a=0 $work/display.exe" \
    "--insert b=2 $work/display.exe" \
    "--cpu 186 $work/display.exe" "--dos-version five $work/display.exe" \
    "--drive-a $work/missing.img $work/display.exe" "--dir $work/sub $work/display.exe" \
    "$work/missing.exe"; do
    mkdir -p "$work/sub"
    # shellcheck disable=SC2086
    run $refused
    check "refused: mervok run $refused" 2 "$status"
    check "nothing on standard output: $refused" "" "$(cat "$work/out")"
done
contains "the refusal says why" "$work/err" "cannot read the DOS program"
check "a refusal is one line" 1 "$(wc -l <"$work/err")"
# A name with an escape byte in it shows as '?' in every message, as in the other commands: the
# terminal gets no control sequence from an option.
esc=$(printf '\033')
for option in program --drive-a --trace --dir --cwd --keys; do
    case $option in
    program) run "$work/x${esc}[2J.exe" ;;
    --cwd) run --cwd "C:\\x${esc}[2J" "$work/display.exe" ;;
    --keys) run --keys "x${esc}[2J\\q" "$work/display.exe" ;;
    *) run "$option" "$work/x${esc}[2J/y" "$work/display.exe" ;;
    esac
    check "a name with an escape byte ($option): refused" 2 "$status"
    contains "a name with an escape byte ($option): shown as ?" "$work/err" "x?[2J"
    lacks "a name with an escape byte ($option): no escape byte" "$work/err" "$esc"
done

run --keys "$work/display.exe"
check "options stop at the program's name" 2 "$status"
contains "--keys took the program's name as its value" "$work/err" "no DOS program given"

run --trace "$work/trace" "$work/display.exe"
check "the program's exit code" 42 "$status"
printf 'Blok \261\333 klaar\r\n\a' >"$work/expected"
if cmp -s "$work/out" "$work/expected"; then echo "ok: output byte for byte"; else
    echo "FAIL: output differs"; od -c "$work/out"; failures=$((failures + 1)); fi
contains "the trace file" "$work/trace" "21h/4Ch terminate code=42"
run --trace "$work/trace" --trace-limit 40 "$work/display.exe"
check "a trace cut at its limit: the run goes on" 42 "$status"
check "a trace cut at its limit: one line says where" "cut after-line=0 limit=40" "$(cat "$work/trace")"

run --utf8 "$work/display.exe"
check "--utf8: code page 437 as UTF-8 into a file" "$(printf 'Blok \u2592\u2588 klaar\r\n\a')" "$(cat "$work/out")"
run --raw --utf8 "$work/display.exe"
check "the last of --raw and --utf8 counts" "$(printf 'Blok \u2592\u2588 klaar\r\n\a')" "$(cat "$work/out")"

run --keys '\x01\x02' "$work/keys.exe"
check "keys reach the program" 3 "$status"
run "$work/keys.exe"
check "no key to read is a machine fault" 125 "$status"
contains "the fault names the call and where" "$work/err" "mervok run: machine fault: INT 21h/07h at "

run "$work/entry_state.exe" X: B:
check "parameters reach the PSP" 4 "$status"
run "$work/entry_state.exe" --raw
check "options behind the program are its parameters" 0 "$status"
run -- "$work/entry_state.exe" --raw
check "-- before the program" 0 "$status"

run --max-instructions=1000 "$work/runaway.exe"
check "a runaway loop is stopped" 125 "$status"
contains "the limit is named" "$work/err" "instruction limit of 1000 reached"

# A diskette image is refused before the program runs, and keeps its bytes, when it is the program
# itself or the other drive's image (by any name), or when the host uses it: an ext2 file system
# of a 720 KB diskette's size (this kernel has no vfat) behind a loop device, mounted. The program
# would write sector 5 of drive A: with INT 26h. Write-protected, the image is only read: only the
# first two refusals hold for it.
standard_diskette "$work/a.img" 720
ln "$work/a.img" "$work/same.img"
cp "$work/disk_write.exe" "$work/program.exe"
truncate -s 737280 "$work/program.exe"  # DOS loads only what the header names
for refused in "a.img same.img" "program.exe"; do
    set -- $refused
    sha=$(sha256sum <"$work/$1")
    run --drive-a "$work/$1" ${2:+--write-protect b --drive-b "$work/$2"} "$work/program.exe"
    check "refused: --drive-a $1 ${2:+--drive-b $2}" 2 "$status"
    contains "it says which" "$work/err" "is $([ -n "${2:-}" ] && echo "the image of drive A:" || echo "the DOS program") itself"
    check "the image keeps its bytes" "$sha" "$(sha256sum <"$work/$1")"
done
truncate -s 737280 "$work/ext2.img"
mkfs.ext2 -q -F "$work/ext2.img" >/dev/null 2>&1
mkdir "$work/mnt"
if [ "$(id -u)" -eq 0 ] && loop=$(losetup -f --show "$work/ext2.img" 2>/dev/null); then
    if mount "$loop" "$work/mnt"; then
        sync
        sha=$(sha256sum <"$work/ext2.img")
        run --drive-a "$work/ext2.img" "$work/disk_write.exe"
        check "a mounted image is refused" 2 "$status"
        contains "it names the loop device and the mount" "$work/err" "is the backing file of loop device $loop, which is mounted on $work/mnt"
        check "the mounted image keeps its bytes" "$sha" "$(sha256sum <"$work/ext2.img")"
        run --write-protect a --drive-a "$work/ext2.img" "$work/disk_write.exe"
        check "write-protected, the mounted image is only read: the write is refused by the drive" 43 "$status"
        umount "$work/mnt"
        # The loop device has a 720 KB diskette's size: it is refused as a device, not by size.
        run --drive-a "$loop" "$work/disk_write.exe"
        check "a block device as a drive's image is refused" 2 "$status"
        contains "it says it is a device" "$work/err" "diskette image '$loop' is a block device"
    else
        echo "FAIL: cannot mount an ext2 loop device"
        failures=$((failures + 1))
    fi
    losetup -d "$loop"
    loop=""  # the number may be another test's loop device from now on
else
    echo "note: no loop device here (not root): an image behind a loop device is not tried"
fi

# Sizes: a file of no diskette's size names the sizes, grouped; one of a 1.2 MB diskette is that.
for size in 12345:"has 12,345 bytes, which is no diskette: it must have 368,640 (5.25-inch 360 KB)" \
    1228800:"is a 5.25-inch 1.2 MB diskette, a format that MERVOK knows but does not carry"; do
    truncate -s "${size%%:*}" "$work/sized.img"
    run --drive-a "$work/sized.img" "$work/disk_write.exe"
    check "a file of ${size%%:*} bytes as a drive's image is refused" 2 "$status"
    contains "it says why" "$work/err" "${size#*:}"
    rm "$work/sized.img"
done

# An image that the user may not write is a write-protected diskette: tried as an ordinary user
# (nobody) on a copy that only its owner, root, may write. The program's write is refused by the
# drive, the image keeps its bytes, and standard error says why the drive is protected.
if [ "$(id -u)" -eq 0 ] && nobody=$(id -u nobody 2>/dev/null); then
    mkdir "$work/shared"
    chmod 755 "$work" "$work/shared"
    cp "$work/a.img" "$work/disk_write.exe" "$work/shared/"
    chmod 644 "$work/shared/a.img"
    sha=$(sha256sum <"$work/shared/a.img")
    setpriv --reuid="$nobody" --regid="$(id -g nobody)" --clear-groups \
        "$mervok" run --drive-a "$work/shared/a.img" "$work/shared/disk_write.exe" \
        >"$work/out" 2>"$work/err" </dev/null
    check "a read-only image: the write is refused by the drive" 43 "$?"
    contains "standard error says the drive is write-protected" "$work/err" \
        "mervok run: '$work/shared/a.img' may not be written (Permission denied): drive A: is write-protected"
    check "the read-only image keeps its bytes" "$sha" "$(sha256sum <"$work/shared/a.img")"
    chmod 700 "$work"
else
    echo "note: not root: an image that an ordinary user may not write is not tried"
fi

# The diskette image lies sparse on a file system that is full before the image is written whole
# (a tmpfs of 256 KiB), as a full or failing host disk would be. The real MERVOK.EXE carries an
# image of a byte pattern. The failing write is a general failure (200Ch) and may have written the
# first part of its chunk, as a real drive may: the diskette holds the image up to some byte of
# that chunk and is blank from there on.
mkdir "$work/small"
if mount -t tmpfs -o size=256k tmpfs "$work/small" 2>/dev/null; then
    standard_diskette "$work/blank.img" 720
    { head -c 512 "$work/blank.img"
      python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + 1) % 251 for i in range(737280 - 512)))"
    } >"$work/pattern.img"
    "$mervok" pack "$work/pattern.img" -o "$work/PATTERN.EXE" --exe "$bare" >/dev/null
    cp --sparse=always "$work/blank.img" "$work/small/a.img"
    run --keys '\r' --trace "$work/trace" --drive-a "$work/small/a.img" "$work/PATTERN.EXE"
    check "a write that fails part-way ends with 3" 3 "$status"
    contains "MERVOK.EXE names the general failure" "$work/out" "(AX=200Ch)"
    failed=$(grep '^26h write' "$work/trace" | tail -1)
    check "the last write is the one that failed" "status=0x200C" "${failed##* -> }"
    first=$(sed 's/.* first=\([0-9]*\) .*/\1/' <<<"$failed")
    written=$(($(cmp "$work/small/a.img" "$work/pattern.img" | sed 's/.* byte \([0-9]*\),.*/\1/') - 1))
    check "the image is written up to byte $written, within the chunk from sector $first" 1 \
        "$((written >= first * 512 && written <= (first + 18) * 512))"
    if cmp -s -i "$written" "$work/small/a.img" "$work/blank.img"; then echo "ok: blank from there on"; else
        echo "FAIL: the image changed after byte $written"; failures=$((failures + 1)); fi
    umount "$work/small"
else
    echo "note: no tmpfs can be mounted here (not root): a write that fails part-way is not tried"
fi

finish
