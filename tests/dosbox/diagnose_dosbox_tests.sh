#!/bin/bash
# DIAGNOSE.COM under DOS, in DOSBox, headless: started from the diagnosis diskette as A:\DIAGNOSE
# with its standard output redirected to a file, it writes the whole report there as plain lines
# (CR LF, no frame), says that it runs under DOS, tests only its own memory block and leaves the
# memory above 1 MB alone, writes nothing to the diskette, and ends with exit code 0.
#
# Usage: diagnose_dosbox_tests.sh DIAGNOSIS_IMAGE
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail
source "$(dirname "$0")/../support/checks.sh"

readonly RunSeconds=60

usage_unless 1 "$@"
image=$(realpath "$1")
command -v dosbox >/dev/null || { echo "FAIL: dosbox not found: install the Debian package dosbox"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-diagnose-dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
case $work$image in
    *[!A-Za-z0-9/._-]*) echo "FAIL: DOSBox cannot mount the paths '$work' and '$image'"; exit 1 ;;
esac

mkdir -p "$work/home" "$work/c"
cp "$image" "$work/a.img"   # DOSBox may write to a mounted image; the built one stays as it is
cp "$(dirname "$0")/dosbox.conf" "$work/dosbox.conf"
{
    printf 'A:\\DIAGNOSE > C:\\OUT.TXT\r\n'
    printf 'if errorlevel 1 goto failed\r\necho 0> C:\\RC.TXT\r\ngoto done\r\n'
    printf ':failed\r\necho 1> C:\\RC.TXT\r\n:done\r\nexit\r\n'
} > "$work/c/RUN.BAT"

HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 $RunSeconds dosbox -conf "$work/dosbox.conf" -noconsole \
    -c "mount c $work/c" -c "imgmount a $work/a.img -t floppy" -c "c:" -c "RUN.BAT" \
    > "$work/dosbox.log" 2>&1 < /dev/null

out=$work/c/OUT.TXT
: >>"$out"
check "A:\\DIAGNOSE ends with exit code 0 within $RunSeconds s" 0 "$(tr -dc 0-9 < "$work/c/RC.TXT" 2>/dev/null)"
check "every line ends with CR LF" "$(tr -cd '\n' < "$out" | wc -c) lines" "$(tr -cd '\r' < "$out" | wc -c) lines"
check "plain lines: no frame, nothing outside ASCII" 0 "$(LC_ALL=C grep -c $'[\x80-\xff]' "$out")"

tr -d '\r' < "$out" > "$work/report.txt"
check "the title" "DIAGNOSE 1.0 - systeemoverzicht, gestart onder DOS" "$(head -n 1 "$work/report.txt")"
check "the end line" "Einde van het DIAGNOSE-rapport." "$(tail -n 1 "$work/report.txt")"
missing=
for label in Processor CPUID Rekenprocessor Basisgeheugen "Uitgebreid geheugen" Geheugentest \
             Diskettestations Beeldscherm COM-poorten LPT-poorten Toetsenbord "Datum en tijd" CMOS; do
    grep -q "^$label *: ." "$work/report.txt" || missing+=" '$label'"
done
check "every line of the report" "" "$missing"
tested=$(sed -n 's/^Geheugentest *: //p' "$work/report.txt")
[[ $tested =~ ^"in orde, "[0-9]+" KB getest" ]] && tested=good
check "the memory test passes" good "$tested"
contains "the memory test covers the program's memory block" "$work/report.txt" \
    "alleen het geheugenblok dat DOS het programma gaf"
check "memory above 1 MB is tested only at boot" "alleen getest bij opstarten vanaf de diskette" \
    "$(sed -n 's/^Geheugen boven 1 MB *: //p' "$work/report.txt")"
lacks "under DOS the report is not saved in a file" "$work/report.txt" "Rapport"
same_bytes "the diskette is as it was" "$image" "$work/a.img"

finish
