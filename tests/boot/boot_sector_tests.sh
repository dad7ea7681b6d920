#!/bin/bash
# Tests of the diagnosis diskettes' boot sector, in QEMU through `mervok boot`, whose screen text
# they read: a diskette boots to the report on the
# screen (in its frame of code page 437's box-drawing characters); a diskette without
# DIAGNOSE.COM, or whose DIAGNOSE.COM cannot be read whole (a broken or cyclic chain, a size that
# the boot sector cannot load), boots to the one line that says so, within seconds;
# and the BIOS parameter block of each built image is byte for byte the one that mformat writes
# for its format, and one that the real MERVOK.EXE's diskette check accepts: in the project's DOS
# machine, the self-file of each format writes its diskette onto a copy of that very diskette.
#
# Usage: boot_sector_tests.sh DIAG360.IMG DIAG720.IMG DIAG144.IMG MERVOK SELF360 SELF720 SELF1440
#   MERVOK   build/bin/mervok (its `run` is the DOS machine, its `boot` the PC)
#   SELF...  the self-files build/dos/360/MERVOK.EXE, build/dos/MERVOK.EXE, build/dos/1440/MERVOK.EXE
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail
source "$(dirname "$0")/../support/checks.sh"

# A diskette that cannot start the report waits for a key: the command ends once the PC has stood
# still for 5 seconds, and shows the screen; this is the bound in case it does not.
readonly WaitSeconds=20

usage_unless 7 "$@"
declare -A images=([360]=$1 [720]=$2 [1440]=$3)
mervok=$4
declare -A self_files=([360]=$5 [720]=$6 [1440]=$7)

for tool in mformat mdel mcopy truncate python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (Debian packages mtools, python3)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-boot-sector.XXXXXX")
trap 'rm -rf "$work"' EXIT
export MTOOLSRC=$work/mtoolsrc MTOOLS_NO_VFAT=1
: >"$MTOOLSRC"

# Boots IMAGE with `mervok boot OPTIONS...` on a PC of 16 MB (the boot sector's tests need no
# more memory to test) and puts the screen that the command shows (its rows on standard error,
# below "The screen shows:") into OUT, without their indentation.
boot_screen() {  # image out options...
    local image=$1 out=$2
    shift 2
    "$mervok" boot "$@" "$image" -- -m 16 >"$out.report" 2>"$out.err"
    sed -n '/^The screen shows:$/,$s/^  //p' "$out.err" >"$out"
}

# Checks that the screen in OUT holds TEXT; shows what the command said when it does not.
screen_holds() {  # name out text
    if grep -qF -- "$3" "$2"; then
        echo "ok: $1"
    else
        echo "FAIL: $1: '$3' not on the screen:"
        sed 's/^/    /' "$2.err"
        failures=$((failures + 1))
    fi
}

# The parameter block, bytes 11 to 61 (0Bh-3Dh), as mformat writes it for the format with the
# build's volume label and serial.
for format in 360 720 1440; do
    rm -f "$work/reference.img"
    SOURCE_DATE_EPOCH=800539200 mformat -C -i "$work/reference.img" -f "$format" -v DIAGNOSE -N 19950515 ::
    dd if="${images[$format]}" of="$work/built.bpb" bs=1 skip=11 count=51 status=none
    dd if="$work/reference.img" of="$work/reference.bpb" bs=1 skip=11 count=51 status=none
    same_bytes "$format KB: the BIOS parameter block is mformat's" "$work/built.bpb" "$work/reference.bpb"
done

# MERVOK.EXE's diskette check, on the diskette it carries.
for format in 360 720 1440; do
    cp "${images[$format]}" "$work/target.img"
    "$mervok" run --drive-a "$work/target.img" --keys '\r' "${self_files[$format]}" >"$work/mervok.out" 2>&1
    check "$format KB: MERVOK.EXE's diskette check accepts the diskette's parameter block" 0 $?
    same_bytes "$format KB: MERVOK.EXE writes the same diskette" "$work/target.img" "${images[$format]}"
done

# The report on the screen, framed; on each format.
for format in 360 720 1440; do
    boot_screen "${images[$format]}" "$work/screen.txt" --screen
    screen_holds "$format KB: boots to the report on the screen" "$work/screen.txt" \
        "Druk op een toets om opnieuw op te starten."
    frame=$(grep -c -e "^╔═*╗$" -e "^║ DIAGNOSE 1.0 - systeemoverzicht, opgestart vanaf de diskette *║$" \
                 -e "^║ Processor  *: .*║$" -e "^╚═*╝$" "$work/screen.txt")
    check "$format KB: the report's frame of box-drawing characters" 4 "$frame"
    check "$format KB: the end line below the frame" "Einde van het DIAGNOSE-rapport." \
        "$(sed -n '/^╚═*╝$/{n;p;}' "$work/screen.txt")"
done

# Without DIAGNOSE.COM.
cp "${images[720]}" "$work/missing.img"
mdel -i "$work/missing.img" ::DIAGNOSE.COM

# DIAGNOSE.COM of the largest size the boot sector loads (58 sectors from 700h, the last ending
# at 7B00h), and of sizes beyond it: the program padded with zeros behind its file.
program_of_size() {  # image bytes
    mcopy -n -i "$1" ::DIAGNOSE.COM "$work/program.com"
    truncate -s "$2" "$work/program.com"
    mcopy -o -i "$1" "$work/program.com" ::DIAGNOSE.COM
}
cp "${images[720]}" "$work/largest.img"
program_of_size "$work/largest.img" 29696
for size in 29697 40000; do
    cp "${images[720]}" "$work/size$size.img"
    program_of_size "$work/size$size.img" "$size"
done

# DIAGNOSE.COM unreadable by its entry or its chain, each on a copy of the 720 KB diskette:
# name | change (report_file.py's edit): cluster 0 in the entry, a chain ended after its first
# cluster, cycles (the program's chain runs from cluster 2 on), sizes that pass 64 KB
damaged=(
    "cluster0|set-first DIAGNOSE.COM 0"
    "short|point DIAGNOSE.COM:0 0xFFF"
    "cycle2to2|point 2 2"
    "cycle10to5|point 10 5"
    "sizeFFFF|size DIAGNOSE.COM 0xFFFF"
    "size10100|size DIAGNOSE.COM 0x10100"
)
for row in "${damaged[@]}"; do
    IFS='|' read -r name change <<<"$row"
    cp "${images[720]}" "$work/$name.img"
    # shellcheck disable=SC2086  # the change is a list of words
    python3 "$(dirname "$0")/report_file.py" edit "$work/$name.img" $change
done
unreadable=(size29697 size40000)
for row in "${damaged[@]}"; do unreadable+=("${row%%|*}"); done

# They wait for a key side by side; the largest program boots to the report.
for broken in missing "${unreadable[@]}"; do
    boot_screen "$work/$broken.img" "$work/$broken.txt" --seconds "$WaitSeconds" &
done
boot_screen "$work/largest.img" "$work/largest.txt" --screen &
wait
screen_holds "a diskette without DIAGNOSE.COM says so" "$work/missing.txt" "DIAGNOSE.COM ontbreekt; druk op een toets."
check "a diskette without DIAGNOSE.COM: the command says that no report will come" \
    "mervok boot: '$work/missing.img' holds no DIAGNOSE.COM, so no report will come; neither the PC's screen nor COM1 has changed for 5 seconds" \
    "$(head -n 1 "$work/missing.txt.err")"
for broken in "${unreadable[@]}"; do
    screen_holds "an unreadable DIAGNOSE.COM ($broken) says so" "$work/$broken.txt" \
        "DIAGNOSE.COM is onleesbaar; druk op een toets."
    check "an unreadable DIAGNOSE.COM ($broken): ended once the PC stood still" \
        "mervok boot: neither the PC's screen nor COM1 has changed for 5 seconds, before the report from '$work/$broken.img' was complete" \
        "$(head -n 1 "$work/$broken.txt.err")"
done
screen_holds "a DIAGNOSE.COM of 29,696 bytes boots to the report" "$work/largest.txt" \
    "Druk op een toets om opnieuw op te starten."

finish
