#!/bin/bash
# Tests of `mervok boot`, through the built command: the diagnosis diskette as an image (also under
# names that mean something else in QEMU's option syntax), as a self-file and as a loop device,
# each giving the whole report and staying unchanged; made-up boot sectors (assembled here with
# nasm) for --writable, for a guest that sends escape sequences, one that never ends its report,
# one that floods COM1 and one that switches the PC off; QEMU missing or failing; the command
# line; and the installed command on the installed diskette.
#
# Usage: boot_command_tests.sh MERVOK DIAG720.IMG SELF_FILE BOOT_SECTOR_SOURCE BUILD CMAKE MKFS_FAT
#   MERVOK              build/bin/mervok
#   DIAG720.IMG         the diagnosis diskette
#   SELF_FILE           build/dos/MERVOK.EXE, which carries it
#   BOOT_SECTOR_SOURCE  tests/cli/boot/made_up_boot_sector.asm
#   BUILD, CMAKE        the build folder and cmake, for `cmake --install`
#   MKFS_FAT            mkfs.fat, for a formatted diskette without a boot program
# The loop device case needs root; without it, it is skipped with a line that says so.
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail
source "$(dirname "$0")/../../support/checks.sh"

readonly EndLine="Einde van het DIAGNOSE-rapport."
readonly Title="DIAGNOSE 1.0 - systeemoverzicht, opgestart vanaf de diskette"

usage_unless 7 "$@"
mervok=$(realpath "$1")
image=$(realpath "$2")
self_file=$(realpath "$3")
boot_sector_source=$4
build=$5
cmake=$6
mkfs_fat=$7
command -v nasm >/dev/null || { echo "FAIL: nasm not found (Debian package nasm)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-boot-command.XXXXXX")
loop=
read_only_mount=
cleanup() {
    [ -z "$loop" ] || losetup -d "$loop"
    [ -z "$read_only_mount" ] || umount "$read_only_mount"
    rm -rf "$work"
}
trap cleanup EXIT

# A blank 720 KB diskette whose boot sector is the made-up one with the given defines.
made_up() {  # name define...
    local name=$1 defines=()
    shift
    for define in "$@"; do defines+=(-D "$define"); done
    nasm -f bin "${defines[@]}" -o "$work/$name.bin" "$boot_sector_source" || { echo "FAIL: nasm $*"; exit 1; }
    truncate -s 737280 "$work/$name.img"
    dd if="$work/$name.bin" of="$work/$name.img" conv=notrunc status=none
}
made_up hostile HOSTILE
made_up write WRITE
made_up silent SILENT
made_up flood FLOOD
made_up hostile-off HOSTILE POWER_OFF
made_up silent-off SILENT POWER_OFF

# Runs `mervok boot ARGUMENTS...`: standard output in $work/out, standard error in $work/err,
# the exit status in $status.
boot() {
    "$mervok" boot "$@" >"$work/out" 2>"$work/err"
    status=$?
}

# Checks that the last boot gave the whole report of the diagnosis diskette.
whole_report() {  # name
    check "$1: exit status 0" 0 "$status"
    check "$1: the report's title first" "$Title" "$(head -n 1 "$work/out")"
    check "$1: the end line last" "$EndLine" "$(tail -n 1 "$work/out")"
}

# The bytes that a terminal takes as a control, other than LF and TAB: C0, DEL and (as UTF-8) C1.
no_controls() {  # name file
    check "$1" "" "$(python3 -c '
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
print(" ".join(sorted({hex(ord(c)) for c in re.findall(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]", text)})))' "$2")"
}

# The diagnosis diskette, whatever its name says to QEMU: a name is never more than a name.
mkdir "$work/names" "$work/names/x"
names=("fat:floppy:x" "a,b,readonly=off,format=qcow2.img" 'json:{"driver":"null-co"}' "-dash.img")
for name in "${names[@]}"; do
    cp "$image" "$work/names/$name"
    (cd "$work/names" && exec "$mervok" boot "./$name" >"$work/out" 2>"$work/err")
    status=$?
    whole_report "the image named '$name'"
    same_bytes "the image named '$name': unchanged" "$work/names/$name" "$image"
done
boot "$self_file"
whole_report "the self-file, its carried image booted where it lies"

# The diskette drive just written: a loop device stands in for it.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the loop device case needs root"
else
    cp "$image" "$work/device.img"
    loop=$(losetup -f --show "$work/device.img") || { echo "FAIL: losetup"; exit 1; }
    boot "$loop"
    whole_report "a loop device"
    same_bytes "a loop device: its bytes unchanged" "$work/device.img" "$image"
    boot --writable "$loop"
    check "a loop device: --writable refused" 1 "$status"
    contains "a loop device: --writable refused, and why" "$work/err" "is a block device, always booted read-only"
    losetup -d "$loop"
    loop=
fi

# The made-up boot sector writes itself to the diskette's second sector: only with --writable
# does the write reach the file; without it the PC sees a write-protected diskette (status 03h).
cp "$work/write.img" "$work/write-copy.img"
boot "$work/write.img"
check "read-only: the write fails as on a write-protected diskette" "schrijfstatus 03" "$(head -n 1 "$work/out")"
check "read-only: exit status 0" 0 "$status"
same_bytes "read-only: the image unchanged" "$work/write.img" "$work/write-copy.img"
boot --writable "$work/write.img"
check "--writable: the write succeeds" "schrijfstatus 00" "$(head -n 1 "$work/out")"
dd if="$work/write.img" of="$work/second-sector.bin" bs=512 skip=1 count=1 status=none
same_bytes "--writable: the write reached the file's second sector" "$work/second-sector.bin" "$work/write.bin"
cmp -s <(tail -c +1025 "$work/write.img") <(tail -c +1025 "$work/write-copy.img")
check "--writable: nothing else changed" 0 $?
boot --writable "$self_file"
check "--writable: a self-file refused" 1 "$status"
contains "--writable: a self-file refused, and why" "$work/err" "is a self-file, always booted read-only"

# A guest that sends a new terminal title, a clear screen, colour, DEL, backspace, 9Bh and NUL,
# and puts the same bytes into the text screen: all of it shows, none of it acts.
boot --screen "$work/hostile.img"
check "hostile guest: the end line completes the report" 0 "$status"
check "hostile guest: every control character as its picture" \
    "$(printf '\u241b]0;gekaapt\u2407\u241b[2J\u241b[31mrood\u2421\u2408\u00a2x\u2400\n%s' "$EndLine")" \
    "$(cat "$work/out")"
contains "hostile guest: the screen's cells as their glyphs" "$work/err" "←]0;gekaapt•←[2J←[31mrood⌂◘¢x"
no_controls "hostile guest: no control byte on standard output" "$work/out"
no_controls "hostile guest: no control byte on standard error" "$work/err"

# A report that never ends: ended at the time bound, with the screen as text and as a picture.
started=$(date +%s%N)
boot --seconds 3 --screenshot "$work/silent.png" "$work/silent.img"
elapsed=$((($(date +%s%N) - started) / 1000000))
check "never-ending report: exit status 1" 1 "$status"
verdict="$elapsed ms"
[ "$elapsed" -ge 3000 ] && [ "$elapsed" -lt 8000 ] && verdict="within the bound"
check "never-ending report: ended at the 3-second bound" "within the bound" "$verdict"
contains "never-ending report: says so" "$work/err" "no complete report from '$work/silent.img' within 3 seconds"
boot --seconds 1 "$work/silent.img"
check "a bound of one second, in the singular" \
    "mervok boot: no complete report from '$work/silent.img' within 1 second" "$(head -n 1 "$work/err")"
contains "never-ending report: shows the screen" "$work/err" "  Wacht op niets."
check "never-ending report: the screenshot is a PNG picture" "$(printf '\x89PNG')" "$(head -c 4 "$work/silent.png")"

# Diskettes from which no report comes. An all-zero image stands in for a new diskette (QEMU
# cannot emulate an unformatted one: every sector reads): the BIOS cannot boot it, and the
# command ends at once with the BIOS's words, also when a bootable hard disk is there (the
# diskette is the only boot device). A diskette that mkfs.fat formatted has its own boot code,
# which says that it is not bootable and waits for a key: the command ends once neither the
# screen nor COM1 has changed for 5 seconds, with the screen's text.
truncate -s 737280 "$work/zero.img"
"$mkfs_fat" -C "$work/formatted.img" 720 >/dev/null
elapsed_boot() {  # arguments...: boot, and the time it took in $elapsed (ms)
    local started
    started=$(date +%s%N)
    boot "$@"
    elapsed=$((($(date +%s%N) - started) / 1000000))
}
elapsed_boot "$work/zero.img" -- -drive "if=ide,format=raw,file=${work//,/,,}/hostile.img,snapshot=on"
check "an all-zero diskette: exit status 1" 1 "$status"
check "an all-zero diskette: the BIOS's words" \
    "mervok boot: the PC's BIOS cannot boot '$work/zero.img'; it says:|  Boot failed: not a bootable disk|  No bootable device." \
    "$(paste -sd'|' "$work/err")"
verdict="$elapsed ms"
[ "$elapsed" -lt 3000 ] && verdict="at once"
check "an all-zero diskette: ended at once, the hard disk not booted" "at once" "$verdict"
check "an all-zero diskette: nothing on standard output" "" "$(cat "$work/out")"
elapsed_boot "$work/formatted.img"
check "a formatted diskette without boot program: exit status 1" 1 "$status"
check "a formatted diskette without boot program: the first line says no report will come" \
    "mervok boot: '$work/formatted.img' holds no DIAGNOSE.COM, so no report will come; neither the PC's screen nor COM1 has changed for 5 seconds" \
    "$(head -n 1 "$work/err")"
contains "a formatted diskette without boot program: the screen's text" "$work/err" "  This is not a bootable disk."
verdict="$elapsed ms"
[ "$elapsed" -ge 5000 ] && [ "$elapsed" -lt 8000 ] && verdict="after 5 seconds"
check "a formatted diskette without boot program: ended once it stood still for 5 seconds" "after 5 seconds" "$verdict"
if grep -q "iPXE" "$work/err"; then echo "FAIL: the PC has a network card's boot ROM"; failures=$((failures + 1)); else echo "ok: no network card"; fi

# A line without end: cut at 64 KiB.
boot "$work/flood.img"
check "flood: exit status 1" 1 "$status"
check "flood: cut after 65,536 bytes, the line ended" "65536 x, then LF" \
    "$(tr -d '\n' <"$work/out" | wc -c) $(head -c 1 "$work/out"), then $(tail -c 1 "$work/out" | od -An -c | tr -d ' ' | sed 's/\\n/LF/')"
contains "flood: says so" "$work/err" "reached 64 KiB without its end line; it is cut there"

# A PC that switches itself off: headless before the end line; with --display (its window here
# none) as the user closes the window, before or after the end line.
boot "$work/silent-off.img"
check "switched off before the end line: exit status 1" 1 "$status"
contains "switched off before the end line: says so" "$work/err" "(the PC restarted or switched off)"
DISPLAY=:0 boot --display "$work/hostile-off.img" -- -display none
check "--display, closed after the end line: exit status 0" 0 "$status"
contains "--display: says when the report is complete" "$work/err" "close QEMU's window to end"
DISPLAY=:0 boot --display "$work/silent-off.img" -- -display none
check "--display, closed before the end line: exit status 1" 1 "$status"
contains "--display, closed before the end line: says so" "$work/err" "QEMU's window was closed before the report"

# QEMU missing, or refusing its options.
MERVOK_QEMU=$work/no-qemu boot "$image"
check "MERVOK_QEMU names a missing file: exit status 1" 1 "$status"
check "MERVOK_QEMU names a missing file: one line, the package named" "1 qemu-system-x86" \
    "$(wc -l <"$work/err") $(grep -o 'install the Debian package qemu-system-x86' "$work/err" | grep -o 'qemu-system-x86')"
boot "$image" -- -no-such-option
check "QEMU refuses an option: exit status 1" 1 "$status"
contains "QEMU refuses an option: its own message shown" "$work/err" "-no-such-option: invalid option"
MERVOK_QEMU=/bin/false boot "$image"
check "QEMU fails silently: exit status 1" 1 "$status"
check "QEMU fails silently: its exit status, and that it said nothing" \
    "mervok boot: QEMU failed (exit status 1) before the report from '$image' was complete, and wrote no message" \
    "$(cat "$work/err")"
# A name without a slash is a program on the PATH, as a shell takes it.
mkdir "$work/path"
ln -s /usr/libexec/qemu-system-i386 "$work/path/my-qemu"
PATH="$work/path:$PATH" MERVOK_QEMU=my-qemu boot "$image"
whole_report "MERVOK_QEMU names a program on the PATH"
MERVOK_QEMU=no-such-qemu boot "$image"
contains "MERVOK_QEMU names no program on the PATH" "$work/err" "QEMU 'no-such-qemu' (named by MERVOK_QEMU) is not a program on the PATH"

# The command line: mistakes (2), and refusals before QEMU starts (1, nothing on standard output).
# arguments (tab-separated) | exit status | on standard error
cases=(
    "|2|no DISKETTE given"
    "--seconds	0	$image|2|--seconds needs a whole number of seconds from 1 to 86400"
    "--seconds=3s	$image|2|not '3s'"
    "$image	$image|2|more than one DISKETTE given"
    "--no-such	$image|2|unknown option '--no-such'"
    "$work|1|'$work' is a folder; nothing booted"
    "$work/flood.bin|1|is neither a diskette image (368,640, 737,280 or 1,474,560 bytes) nor a self-file"
    "--screenshot	$work/no-folder/a.png	$image|1|cannot write the screenshot"
    "--screenshot	$work/diskette.png	$image|1|is one of the input files"
    "--screenshot	$work/folder.png	$image|1|'$work/folder.png' is a folder; nothing booted"
    "--screenshot	$work/screen.jpg	$image|1|'$work/screen.jpg' does not end in .png: the picture is a PNG"
    "--screenshot	/proc/x.png	$image|1|cannot write the screenshot '/proc/x.png': cannot create a file"
    "--screenshot	/sys/x.png	$image|1|cannot write the screenshot '/sys/x.png': cannot create a file"
    "--screenshot	$work/read-only/x.png	$image|1|cannot create a file in the folder of '$work/read-only/x.png'"
    "$image	--	-daemonize|1|QEMU's option '-daemonize' is refused: QEMU would detach from this command"
    "$image	--	-m	8	--daemonize|1|QEMU's option '--daemonize' is refused"
    "$image	--	-pidfile	$work/pid.txt|1|QEMU's option '-pidfile' is refused: QEMU would write its process number over"
    "$image	--	--pidfile	$work/pid.txt|1|QEMU's option '--pidfile' is refused"
    "$image	--	-runas	nobody|1|QEMU's option '-runas' is refused: QEMU would change to another user"
    "$image	--	-chroot	/|1|QEMU's option '-chroot' is refused: QEMU would change its root folder"
    "--display	$image|1|--display needs a graphical desktop"
)
# A folder where no file can be made, also by root: a read-only file system (else its rights).
mkdir "$work/read-only" "$work/folder.png"
ln -s "$image" "$work/diskette.png"
echo "kept" >"$work/pid.txt"
if [ "$(id -u)" -eq 0 ]; then
    mount -t tmpfs -o ro,size=64k mervok-boot-test "$work/read-only" || { echo "FAIL: mount"; exit 1; }
    read_only_mount="$work/read-only"
else
    chmod 0555 "$work/read-only"
fi
for line in "${cases[@]}"; do
    IFS='|' read -r words expected message <<<"$line"
    IFS=$'\t' read -r -a arguments <<<"$words"
    env -u DISPLAY -u WAYLAND_DISPLAY "$mervok" boot "${arguments[@]}" >"$work/out" 2>"$work/err"
    check "mervok boot ${words//	/ }: exit status" "$expected" "$?"
    contains "mervok boot ${words//	/ }: says why" "$work/err" "$message"
    check "mervok boot ${words//	/ }: nothing booted" "" "$(cat "$work/out")"
done
same_bytes "the image is not replaced by a screenshot" "$image" "$work/names/fat:floppy:x"
check "the file that -pidfile names is unchanged" "kept" "$(cat "$work/pid.txt")"
check "no file is left in /proc or /sys" "" "$(ls -A /proc/.x.png.* /sys/.x.png.* 2>/dev/null)"
"$mervok" boot --screenshot '' "$image" >"$work/out" 2>"$work/err"
check "an empty screenshot name: exit status" 1 "$?"
contains "an empty screenshot name: says why" "$work/err" "the screenshot '' does not end in .png"
check "an empty screenshot name: nothing booted" "" "$(cat "$work/out")"
"$mervok" help boot >"$work/help" 2>&1
check "mervok help boot" 0 "$?"
contains "mervok help boot: the exit statuses" "$work/help" "Exit status: 0 the whole report arrived"


# As a user has it after `cmake --install`: the command and the diskette it comes with.
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check "cmake --install" 0 "$?"
"$work/prefix/bin/mervok" boot "$work/prefix/share/mervok/diagnosis-disk/DIAG720.IMG" >"$work/out" 2>"$work/err"
status=$?
whole_report "the installed command on the installed diagnosis diskette"

finish
