#!/bin/bash
# Boot tests: the real MERVOK.EXE writes its carried diskette onto a blank 720 KB diskette in the
# project's DOS machine; `mervok boot` starts made-up PCs in QEMU from that very diskette, and
# the report that arrives on COM1 must describe each PC: processor class and CPUID, conventional and
# extended memory, the memory test, diskette drives and hard disks. A report that is not complete
# within the time bound fails its case.
#
# Usage: boot_report_tests.sh MERVOK SELF_FILE MKFS_FAT
#   MERVOK       build/bin/mervok (its `run` is the DOS machine, its `boot` the PC)
#   SELF_FILE    build/dos/MERVOK.EXE
#   MKFS_FAT     mkfs.fat, for the blank diskettes
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail
source "$(dirname "$0")/../support/checks.sh"

readonly BootSeconds=60

usage_unless 3 "$@"
mervok=$1
self_file=$2
mkfs_fat=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-boot-tests.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The diskette as a user makes it: MERVOK.EXE, Enter typed, onto a blank that DOS formatted.
diskette=$work/diagnose.img
"$mkfs_fat" -C -F 12 -f 2 -r 112 -s 2 -S 512 -M 0xF9 -g 2/9 -n LEEG "$diskette" 720 >/dev/null
"$mervok" run --drive-a "$diskette" --keys '\r' "$self_file" >"$work/mervok.out" 2>&1
status=$?
check "MERVOK.EXE makes the diskette in the DOS machine" 0 "$status"
[ "$status" -eq 0 ] || { cat "$work/mervok.out"; finish; exit; }

# A second drive's diskette and a hard disk of 20 cylinders x 16 heads x 63 sectors (QEMU's
# geometry for a disk of this size).
"$mkfs_fat" -C -F 12 -f 2 -r 112 -s 2 -S 512 -M 0xF9 -g 2/9 -n DRIVEB "$work/b.img" 720 >/dev/null
truncate -s $((20 * 16 * 63 * 512)) "$work/hd.img"

# name | QEMU options | processor | CPUID | megabytes | diskette drives | hard disk
cases=(
    "486, 4 MB, one drive|-cpu 486 -m 4|80486|GenuineIntel, familie 4, model 8, stap 0|4|1: A: 3,5 inch 1,44 MB|"
    "Pentium, 32 MB, two drives, hard disk|-cpu pentium -m 32 -drive if=floppy,index=1,format=raw,file=$work/b.img,snapshot=on -drive if=ide,index=0,format=raw,file=$work/hd.img,snapshot=on|Pentium|GenuineIntel, familie 5, model 4, stap 3|32|2: A: 3,5 inch 1,44 MB, B: 3,5 inch 1,44 MB|hd"
    "486, 32 MB, one drive, hard disk|-cpu 486 -m 32 -drive if=ide,index=0,format=raw,file=$work/hd.img,snapshot=on|80486|GenuineIntel, familie 4, model 8, stap 0|32|1: A: 3,5 inch 1,44 MB|hd"
    "Pentium, 4 MB, two drives|-cpu pentium -m 4 -drive if=floppy,index=1,format=raw,file=$work/b.img,snapshot=on|Pentium|GenuineIntel, familie 5, model 4, stap 3|4|2: A: 3,5 inch 1,44 MB, B: 3,5 inch 1,44 MB|"
)

# The cases are independent: every PC boots at once, each from its own copy of the diskette.
for index in "${!cases[@]}"; do
    IFS='|' read -r name options _ <<<"${cases[$index]}"
    cp "$diskette" "$work/case$index.img"
    # shellcheck disable=SC2086  # the options are words
    "$mervok" boot --seconds "$BootSeconds" "$work/case$index.img" -- $options \
        >"$work/case$index.out" 2>"$work/case$index.err" &
done
wait

# The value of the report line with `label`, without the label.
value() { sed -n "s/^$2 *: //p" "$1" | head -n 1; }

labels=(Processor CPUID Rekenprocessor Basisgeheugen "Uitgebreid geheugen" Geheugentest
        Diskettestations Beeldscherm COM-poorten LPT-poorten Toetsenbord "Datum en tijd" CMOS)

for index in "${!cases[@]}"; do
    IFS='|' read -r name options processor cpuid megabytes drives disk <<<"${cases[$index]}"
    out=$work/case$index.out
    if [ "$(tail -n 1 "$out")" != "Einde van het DIAGNOSE-rapport." ]; then
        echo "FAIL: $name: no complete report within $BootSeconds seconds: $(cat "$work/case$index.err")"
        failures=$((failures + 1))
        continue
    fi
    check "$name: title" "DIAGNOSE 1.0 - systeemoverzicht, opgestart vanaf de diskette" "$(head -n 1 "$out")"
    missing=
    for label in "${labels[@]}"; do
        [ -n "$(value "$out" "$label")" ] || missing+=" '$label'"
    done
    check "$name: every line of the report" "" "$missing"
    check "$name: processor" "$processor" "$(value "$out" Processor)"
    check "$name: CPUID" "$cpuid" "$(value "$out" CPUID)"
    check "$name: FPU" aanwezig "$(value "$out" Rekenprocessor)"
    check "$name: diskette drives" "$drives" "$(value "$out" Diskettestations)"
    check "$name: COM1" "COM1 03F8h" "$(value "$out" COM-poorten)"

    # Conventional memory: 640 KB less the BIOS's extended data area (1 KB in QEMU's BIOS).
    conventional=$(value "$out" Basisgeheugen)
    case $conventional in "639 KB" | "640 KB") conventional=good ;; esac
    check "$name: conventional memory of 639 or 640 KB" good "$conventional"
    # Extended memory: all above 1 MB, less at most 256 KB that the BIOS keeps at the top for
    # its own tables.
    extended=$(value "$out" "Uitgebreid geheugen")
    kilobytes=${extended%% KB*}
    top=$(((megabytes - 1) * 1024))
    verdict="$kilobytes KB, not $((top - 256)) to $top"
    [[ $kilobytes =~ ^[0-9]+$ ]] && [ "$kilobytes" -le "$top" ] && [ "$kilobytes" -ge $((top - 256)) ] &&
        verdict="within $((top - 256)) to $top KB"
    check "$name: extended memory ($extended)" "within $((top - 256)) to $top KB" "$verdict"
    # The memory test: everything above the program up to the top of conventional memory.
    tested=$(value "$out" Geheugentest)
    [[ $tested =~ ^"in orde, "6[0-3][0-9]" KB getest (0"[0-9A-F]{4}"h-9FC00h)"$ ]] && tested=good
    check "$name: the memory test up to 9FC00h" good "$tested"
    # The hard disk: QEMU's BIOS keeps the last cylinder for itself, as PC BIOSes did.
    if [ -n "$disk" ]; then
        check "$name: hard disk 80h" "19 cilinders, 16 koppen, 63 sectoren (9 MB)" "$(value "$out" "Vaste schijf 80h")"
        check "$name: no hard disk 81h" "" "$(value "$out" "Vaste schijf 81h")"
    else
        check "$name: no hard disk" geen "$(value "$out" "Vaste schijven")"
    fi
done

finish
