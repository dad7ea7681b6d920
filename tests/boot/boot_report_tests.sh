#!/bin/bash
# Boot tests: the real MERVOK.EXE writes its carried diskette onto a blank 720 KB diskette in the
# project's DOS machine; `mervok boot` starts made-up PCs in QEMU from that very diskette, and
# the report that arrives on COM1 must describe each one: processor class and CPUID, conventional and
# extended memory, the memory tests, diskette drives and hard disks. The test above 1 MB must
# cover exactly the usable ranges of the BIOS's own memory map above 1 MB (from its log), nothing
# it reserves, and end within a bound set from the rate measured on QEMU. A PC with more than
# 4 GB names the memory there as not tested, and Esc ends the test above 1 MB early. A bit kept
# stuck through QEMU's gdb stub (inject_fault.py) is reported with its address, the value
# written and read, and one failed address.
#
# Usage: boot_report_tests.sh MERVOK SELF_FILE MKFS_FAT TEST_RATE_H
#   MERVOK       build/bin/mervok (its `run` is the DOS machine, its `boot` the PC)
#   SELF_FILE    build/dos/MERVOK.EXE
#   MKFS_FAT     mkfs.fat, for the blank diskettes
#   TEST_RATE_H  diagnose/memory/test_rate.h, the memory test's rate
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail
here=$(dirname "$0")
source "$here/boot_test_support.sh"

usage_unless 4 "$@"
mervok=$1
self_file=$2
mkfs_fat=$3
test_rate=$4

# The memory test's measured rate on QEMU is in TEST_RATE_H (13.3 MB a second above 1 MB on a
# busy machine, with the moving inversions); a case's own bound allows a seventh of it, for a
# machine that runs every case at once beside other work, after a start of at most
# BaseSeconds. The case marked "default" has the command's own bound, which grows with the PC's
# memory.
measured=$(sed -n "s/^constexpr uint64_t MeasuredTestBytesPerSecond = \([0-9']*\);$/\1/p" "$test_rate" | tr -d "'")
[ -n "$measured" ] || { echo "FAIL: no MeasuredTestBytesPerSecond in $test_rate"; exit 1; }
MegabytesPerSecond=$((measured / 7000000))
[ "$MegabytesPerSecond" -ge 1 ] || MegabytesPerSecond=1
readonly BaseSeconds=30 MegabytesPerSecond

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-boot-tests.XXXXXX")
trap 'rm -rf "$work"' EXIT

diskette=$work/diagnose.img
user_diskette "$mervok" "$self_file" "$mkfs_fat" "$diskette"

# A second drive's diskette and a hard disk of 20 cylinders x 16 heads x 63 sectors (QEMU's
# geometry for a disk of this size).
MKFS_FAT=$mkfs_fat standard_diskette "$work/b.img" 720 -n DRIVEB
truncate -s $((20 * 16 * 63 * 512)) "$work/hd.img"

# name | QEMU options | processor | CPUID | megabytes | diskette drives | hard disk | bound
cases=(
    "486, 4 MB, one drive|-cpu 486 -m 4|80486|GenuineIntel, familie 4, model 8, stap 0|4|1: A: 3,5 inch 1,44 MB|"
    "Pentium, 32 MB, two drives, hard disk|-cpu pentium -m 32 -drive if=floppy,index=1,format=raw,file=$work/b.img,snapshot=on -drive if=ide,index=0,format=raw,file=$work/hd.img,snapshot=on|Pentium|GenuineIntel, familie 5, model 4, stap 3|32|2: A: 3,5 inch 1,44 MB, B: 3,5 inch 1,44 MB|hd"
    "486, 32 MB, one drive, hard disk|-cpu 486 -m 32 -drive if=ide,index=0,format=raw,file=$work/hd.img,snapshot=on|80486|GenuineIntel, familie 4, model 8, stap 0|32|1: A: 3,5 inch 1,44 MB|hd"
    "Pentium, 4 MB, two drives|-cpu pentium -m 4 -drive if=floppy,index=1,format=raw,file=$work/b.img,snapshot=on|Pentium|GenuineIntel, familie 5, model 4, stap 3|4|2: A: 3,5 inch 1,44 MB, B: 3,5 inch 1,44 MB|"
    "Pentium, 128 MB|-cpu pentium -m 128|Pentium|GenuineIntel, familie 5, model 4, stap 3|128|1: A: 3,5 inch 1,44 MB|"
    "Pentium, 512 MB, hard disk|-cpu pentium -m 512 -drive if=ide,index=0,format=raw,file=$work/hd.img,snapshot=on|Pentium|GenuineIntel, familie 5, model 4, stap 3|512|1: A: 3,5 inch 1,44 MB|hd"
    "Pentium, 3 GB, the default bound|-cpu pentium -m 3072|Pentium|GenuineIntel, familie 5, model 4, stap 3|3072|1: A: 3,5 inch 1,44 MB||default"
)
bound() { echo $((BaseSeconds + $1 / MegabytesPerSecond)); }
# The --seconds option of a case, none for the default bound; and its bound in words.
seconds_option() { [ "$2" = default ] || echo "--seconds $(bound "$1")"; }  # MEGABYTES BOUND
bound_text() { if [ "$2" = default ]; then echo "the default bound"; else echo "$(bound "$1") seconds"; fi; }

# QEMU options that keep the BIOS's own log (its debug port 402h, where it lists its map of the
# memory) in FILE.
bios_log() { echo "-chardev file,id=bios,path=${1//,/,,} -device isa-debugcon,iobase=0x402,chardev=bios"; }

# Types KEY (a QEMU key name such as esc) into the PC once FILE holds TEXT, through the monitor
# that QEMU keeps at MONITOR.in and MONITOR.out (-monitor pipe:MONITOR), while the process PID
# runs.
type_key_when() {  # PID FILE TEXT MONITOR KEY
    local monitor_in monitor_out
    exec {monitor_in}<>"$4.in" {monitor_out}<>"$4.out"
    while kill -0 "$1" 2>/dev/null; do
        if grep -qF -- "$3" "$2"; then
            echo "sendkey $5" >&"$monitor_in"
            break
        fi
        sleep 0.1
    done
    exec {monitor_in}>&- {monitor_out}>&-
}

# The cases are independent: every PC boots at once, each from its own copy of the diskette.
for index in "${!cases[@]}"; do
    IFS='|' read -r name options _ _ megabytes _ _ limit <<<"${cases[$index]}"
    cp "$diskette" "$work/case$index.img"
    (
        start=$SECONDS
        # shellcheck disable=SC2086  # the options are words
        "$mervok" boot $(seconds_option "$megabytes" "$limit") "$work/case$index.img" -- $options \
            $(bios_log "$work/case$index.out.bios") >"$work/case$index.out" 2>"$work/case$index.err"
        echo "$? $((SECONDS - start))" >"$work/case$index.status"
    ) &
done
# A PC of 6 GB, 3 below 4 GB (QEMU keeps the rest of the space below for devices) and 3 above:
# Esc, typed once the conventional memory is tested, ends the test above 1 MB, and the memory
# above 4 GB is named as not tested.
cp "$diskette" "$work/large.img"
mkfifo "$work/monitor.in" "$work/monitor.out"
(
    "$mervok" boot --seconds "$BaseSeconds" "$work/large.img" -- -m 6144 \
        -monitor "pipe:${work//,/,,}/monitor" >"$work/large.out" 2>"$work/large.err" &
    boot=$!
    type_key_when "$boot" "$work/large.out" "Geheugentest " "$work/monitor" esc
    wait "$boot"
    echo "$? 0" >"$work/large.status"
) &
# A bit stuck at 0 or 1, kept so through QEMU's gdb stub while the memory is tested: conventional
# memory, and above 1 MB, where bit 14 stuck at 1 fails the own-address pass first. And a
# coupling: each write to the aggressor flips bit 10 of the victim above it, which every pattern
# but the moving inversions writes after the aggressor; the march's first element finds it.
# name | address | mask | stuck value | report line | first failure | values | bits | victim
faults=(
    "stuck at 0 below 1 MB|00050040|400|0|Geheugentest|FOUT op adres 00050040h, 1 adres fout|geschreven FFFFFFFFh, gelezen FFFFFBFFh|afwijkende bits 00000400h"
    "stuck at 0 above 1 MB|0FF00040|400|0|Geheugen boven 1 MB|FOUT op adres 0FF00040h, 1 adres fout|geschreven FFFFFFFFh, gelezen FFFFFBFFh|afwijkende bits 00000400h"
    "stuck at 1 above 1 MB|0FF00040|4000|4000|Geheugen boven 1 MB|FOUT op adres 0FF00040h, 1 adres fout|geschreven 0FF00040h, gelezen 0FF04040h|afwijkende bits 00004000h"
    "coupled below 1 MB|00050040|400|0|Geheugentest|FOUT op adres 00050044h, 1 adres fout|geschreven 00000000h, gelezen 00000400h|afwijkende bits 00000400h|00050044"
    "coupled above 1 MB|0FF00040|400|0|Geheugen boven 1 MB|FOUT op adres 0FF00044h, 1 adres fout|geschreven 00000000h, gelezen 00000400h|afwijkende bits 00000400h|0FF00044"
)
sockets=$(mktemp -d "${TMPDIR:-/tmp}/mervok-gdb.XXXXXX")
for index in "${!faults[@]}"; do
    IFS='|' read -r _ address mask stuck _ _ _ _ victim <<<"${faults[$index]}"
    cp "$diskette" "$work/fault$index.img"
    (
        # -S: the PC starts when the injector has set its watchpoint and lets it go on, so that
        # a busy machine cannot let the test pass the cell before the fault is there.
        "$mervok" boot --seconds "$(bound 256)" "$work/fault$index.img" -- -m 256 -S \
            -gdb "unix:${sockets//,/,,}/$index,server=on,wait=off" \
            >"$work/fault$index.out" 2>"$work/fault$index.err"
        echo $? >"$work/fault$index.status"
    ) &
    python3 "$here/inject_fault.py" "$sockets/$index" "$address" "$mask" "$stuck" "$(bound 256)" $victim \
        >"$work/fault$index.injected" 2>&1 &
done
# No display adapter, the BIOS's own console on COM1 (-nographic), QEMU's 128 MB and the
# command's default bound: COM1 carries the report alone, and the memory test's progress, in the
# text screen's memory only, shows the command that the PC has not stood still.
cp "$diskette" "$work/headless.img"
(
    "$mervok" boot "$work/headless.img" -- -vga none -nographic \
        >"$work/headless.out" 2>"$work/headless.err"
    echo $? >"$work/headless.status"
) &
# Four hard disks: a report longer than the screen, whose frame's head stays on it.
drives=()
for disk in 0 1 2 3; do
    truncate -s $((20 * 16 * 63 * 512)) "$work/hd$disk.img"
    drives+=(-drive "if=ide,index=$disk,format=raw,file=$work/hd$disk.img,snapshot=on")
done
cp "$diskette" "$work/disks.img"
(
    "$mervok" boot --screen --seconds "$(bound 32)" "$work/disks.img" -- -m 32 "${drives[@]}" \
        >"$work/disks.out" 2>"$work/disks.err"
    echo $? >"$work/disks.status"
) &
wait
rm -rf "$sockets"

labels=(Processor CPUID Rekenprocessor Basisgeheugen "Uitgebreid geheugen" Geheugentest
        Diskettestations Beeldscherm COM-poorten LPT-poorten Toetsenbord "Datum en tijd" CMOS)

for index in "${!cases[@]}"; do
    IFS='|' read -r name options processor cpuid megabytes drives disk limit <<<"${cases[$index]}"
    out=$work/case$index.out
    read -r status seconds <"$work/case$index.status"
    if [ "$status" -ne 0 ]; then
        echo "FAIL: $name: no complete report within $(bound_text "$megabytes" "$limit"):"
        sed 's/^/    /' "$work/case$index.err"
        failures=$((failures + 1))
        continue
    fi
    echo "ok: $name: the whole report in $seconds seconds, within $(bound_text "$megabytes" "$limit")"
    check "$name: title" "DIAGNOSE 1.0 - systeemoverzicht, opgestart vanaf de diskette" "$(head -n 1 "$out")"
    missing=
    for label in "${labels[@]}"; do
        [ -n "$(value "$out" "$label")" ] || missing+=" '$label'"
    done
    check "$name: every line of the report" "" "$missing"
    line=$(value "$out" Processor)
    check "$name: processor" "$processor" "${line%, * MHz}"
    # The clock where the CPU has a time-stamp counter (QEMU's runs at the host's rate), none on
    # the 486, which has none.
    if [ "$processor" = 80486 ]; then
        check "$name: no clock without a time-stamp counter" 80486 "$line"
    else
        megahertz=${line##*, }
        megahertz=${megahertz% MHz}
        verdict="'$line'"
        [[ $megahertz =~ ^[0-9]+$ ]] && [ "$megahertz" -ge 50 ] && [ "$megahertz" -le 20000 ] && verdict=plausible
        check "$name: the clock in MHz, between 50 and 20000" plausible "$verdict"
    fi
    check "$name: CPUID" "$cpuid" "$(value "$out" CPUID)"
    check "$name: FPU" aanwezig "$(value "$out" Rekenprocessor)"
    check "$name: diskette drives" "$drives" "$(value "$out" Diskettestations)"
    check "$name: COM1" "COM1 03F8h" "$(value "$out" COM-poorten)"
    check "$name: the display adapter" "VGA, kleur" "$(value "$out" Beeldscherm)"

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
    # Above 1 MB: the BIOS's map of the memory, from its log.
    python3 "$here/memory_map.py" "$out" "$out.bios" | sed "s/^\(ok\|FAIL\): /\1: $name: /" >"$work/map.txt"
    cat "$work/map.txt"
    failures=$((failures + $(grep -c '^FAIL' "$work/map.txt")))
    # The hard disk: QEMU's BIOS keeps the last cylinder for itself, as PC BIOSes did.
    if [ -n "$disk" ]; then
        check "$name: hard disk 80h" "19 cilinders, 16 koppen, 63 sectoren (9 MB)" "$(value "$out" "Vaste schijf 80h")"
        check "$name: no hard disk 81h" "" "$(value "$out" "Vaste schijf 81h")"
    else
        check "$name: no hard disk" geen "$(value "$out" "Vaste schijven")"
    fi
done

for index in "${!faults[@]}"; do
    IFS='|' read -r name _ _ _ label first values bits _ <<<"${faults[$index]}"
    out=$work/fault$index.out
    check "$name: the whole report" 0 "$(cat "$work/fault$index.status")"
    contains "$name: the bit was kept stuck" "$work/fault$index.injected" "writes to"
    check "$name: the first failure" "$first" "$(value "$out" "$label")"
    check "$name: the values written and read, and the bits between them" "$values|$bits" \
        "$(sed -n "/^$label *: /{n;s/^ *//;p;n;s/^ *//;p}" "$out" | paste -sd'|')"
done

out=$work/headless.out
check "no display: the whole report" 0 "$(cat "$work/headless.status")"
check "no display: Beeldscherm" geen "$(value "$out" Beeldscherm)"
# From the title on, COM1 holds report lines only: labelled ones or their continuations, up to
# the end line, which stands alone at the end.
stray=$(sed -n '/^DIAGNOSE 1.0 - /,$p' "$out" | sed '1d;$d' | grep -Ev '^([A-Z][A-Za-z0-9 -]* *:|                      )' | head -n 3)
check "no display: nothing but the report on COM1" "" "$stray"
check "no display: the end line alone, last" "Einde van het DIAGNOSE-rapport." "$(tail -n 1 "$out")"

out=$work/disks.out
check "four hard disks: the whole report" 0 "$(cat "$work/disks.status")"
check "four hard disks: hard disk 83h" "19 cilinders, 16 koppen, 63 sectoren (9 MB)" "$(value "$out" "Vaste schijf 83h")"
sed -n '/^The screen shows:$/,$s/^  //p' "$work/disks.err" >"$work/disks.screen"
check "four hard disks: the frame's head stays at the top of the screen" \
    "DIAGNOSE 1.0 - systeemoverzicht, opgestart vanaf de diskette" \
    "$(sed -n '1{/^╔═*╗$/!q};2s/^║ \(.*[^ ]\) *║$/\1/p;3{/^╠═*╣$/!q}' "$work/disks.screen")"
contains "four hard disks: the end line on the screen" "$work/disks.screen" "Einde van het DIAGNOSE-rapport."

out=$work/large.out
read -r status _ <"$work/large.status"
check "6 GB: the whole report within $BaseSeconds seconds, Esc pressed" 0 "$status"
[ "$status" -eq 0 ] || sed 's/^/    /' "$work/large.err"
check "6 GB: Esc ends the test above 1 MB" "in orde, onderbroken met Esc na" \
    "$(value "$out" "Geheugen boven 1 MB" | grep -o '^in orde, onderbroken met Esc na')"
contains "6 GB: the memory above 4 GB is named as not tested" "$out" \
    "niet getest (boven 4 GB): 0100000000h-01C0000000h"

finish
