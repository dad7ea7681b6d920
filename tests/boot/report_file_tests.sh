#!/bin/bash
# The report's file OPSTART.TXT, on the diskette that the real MERVOK.EXE wrote in the project's
# DOS machine, booted in QEMU through `mervok boot`:
#   - writable (--writable): the file holds the lines sent to COM1 up to the end line, then CR
#     LF, 1Ah and zeros to its size; the file system stays clean; nothing changes on the diskette
#     but the file's sectors and its entry's date and time, which come from the PC's clock; a
#     second boot replaces the report;
#   - write-protected (as `mervok boot` boots by default): the report says it could not be
#     saved, and the image stays as it was;
#   - a missing file, one whose size or cluster chain was changed (a free or bad cluster in it),
#     a read-only one, or one whose clusters another file or folder also claims (its first
#     cluster in another file's chain, a second entry, a chain that runs into it, a folder or a
#     folder's file that starts inside it): the report says so in one line, nothing on the
#     diskette is written, and fsck.fat -n finds what it found before.
#
# Usage: report_file_tests.sh MERVOK SELF_FILE MKFS_FAT
#   MERVOK       build/bin/mervok (its `run` is the DOS machine, its `boot` the PC)
#   SELF_FILE    build/dos/MERVOK.EXE
#   MKFS_FAT     mkfs.fat, for the blank diskette
# Exit status: 0 when every check passed, 1 when one failed.
set -uo pipefail
here=$(dirname "$0")
source "$here/boot_test_support.sh"

readonly BootSeconds=60 FileBytes=4096

usage_unless 3 "$@"
mervok=$1
self_file=$2
mkfs_fat=$3
for tool in mtype mdir mdel mcopy mmd mattrib fsck.fat python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (Debian packages mtools, dosfstools, python3)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-report-file.XXXXXX")
trap 'rm -rf "$work"' EXIT
export MTOOLSRC=$work/mtoolsrc MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1
: >"$MTOOLSRC"

diskette=$work/diagnose.img
user_diskette "$mervok" "$self_file" "$mkfs_fat" "$diskette"

# Boots IMAGE on a PC of MEGABYTES, the report in OUT, the command's own lines in OUT.err, and its
# exit status in OUT.status.
boot() {  # [--writable] IMAGE MEGABYTES OUT
    local access=()
    [ "$1" = --writable ] && { access=(--writable); shift; }
    "$mervok" boot "${access[@]}" --seconds "$BootSeconds" "$1" -- -m "$2" >"$3" 2>"$3.err"
    echo $? >"$3.status"
}

# The ways a file can be missing, changed, read-only or share its clusters with another file or
# folder: each a command on the image, and the line it gives.
edit="python3 $here/report_file.py edit IMAGE"
shared="niet opgeslagen: OPSTART.TXT deelt zijn ruimte met een ander bestand"
printf 'eigen tekst\r\n' >"$work/small.txt"
# name | change | the report's line
altered=(
    "a missing file|mdel -i IMAGE ::OPSTART.TXT|niet opgeslagen: OPSTART.TXT ontbreekt"
    "a file of another size|mcopy -o -i IMAGE $work/small.txt ::OPSTART.TXT|niet opgeslagen: OPSTART.TXT is gewijzigd"
    "a broken cluster chain|python3 $here/report_file.py break-chain IMAGE|niet opgeslagen: OPSTART.TXT is gewijzigd"
    "a free cluster in the chain|$edit point OPSTART.TXT:0 0|niet opgeslagen: OPSTART.TXT is gewijzigd"
    "a bad cluster in the chain|$edit point OPSTART.TXT:0 0xFF7|niet opgeslagen: OPSTART.TXT is gewijzigd"
    "a read-only file|mattrib +r -i IMAGE ::OPSTART.TXT|niet opgeslagen: OPSTART.TXT is alleen-lezen"
    "its first cluster in DIAGNOSE.COM's chain|$edit set-first OPSTART.TXT DIAGNOSE.COM:-4|$shared"
    "its clusters LEESMIJ.TXT's|$edit set-first OPSTART.TXT LEESMIJ.TXT:0|$shared"
    "a second entry of its clusters|$edit copy-entry OPSTART.TXT KOPIE.TXT|$shared"
    "another file's chain running in|$edit point INHOUD.TXT:-1 OPSTART.TXT:1|$shared"
    "a folder inside it|mmd -i IMAGE ::MAP && $edit set-first MAP OPSTART.TXT:1|$shared"
    "a file in a folder inside it|mmd -i IMAGE ::MAP && mcopy -i IMAGE $work/small.txt ::MAP/X.TXT && $edit set-first MAP/X.TXT OPSTART.TXT:2|$shared"
)

# Every boot at once, each on its own copy.
cp "$diskette" "$work/writable.img"
cp "$diskette" "$work/protected.img"
boot --writable "$work/writable.img" 16 "$work/writable.out" &
boot "$work/protected.img" 16 "$work/protected.out" &
for index in "${!altered[@]}"; do
    IFS='|' read -r _ change _ <<<"${altered[$index]}"
    cp "$diskette" "$work/altered$index.img"
    bash -c "${change//IMAGE/$work/altered$index.img}" >/dev/null
    cp "$work/altered$index.img" "$work/altered$index.before"
    fsck.fat -n "$work/altered$index.img" >"$work/altered$index.fsck-before" 2>&1
    boot --writable "$work/altered$index.img" 16 "$work/altered$index.out" &
done
wait

# The writable diskette.
out=$work/writable.out
check "writable: the whole report" 0 "$(cat "$out.status")"
check "writable: the report says where it went" "opgeslagen in A:\\OPSTART.TXT" "$(value "$out" Rapport)"
mtype -i "$work/writable.img" ::OPSTART.TXT >"$work/file.txt"
check "writable: OPSTART.TXT is $FileBytes bytes" "$FileBytes" "$(stat -c %s "$work/file.txt")"
python3 "$here/report_file.py" text "$work/file.txt" >"$work/file-report.txt"
same_bytes "writable: OPSTART.TXT holds the lines sent to COM1, up to the end line" "$out" "$work/file-report.txt"
check "writable: after the end line: CR LF, 1Ah, then zeros" "ok" \
    "$(python3 "$here/report_file.py" tail "$work/file.txt")"
fsck.fat -n "$work/writable.img" >"$work/fsck.txt" 2>&1
check "writable: fsck.fat -n finds the diskette clean" 0 $?
check "writable: mdir lists the same files" "$(mdir -b -i "$diskette" ::)" "$(mdir -b -i "$work/writable.img" ::)"
check "writable: only the file's sectors and its entry's date and time changed" "ok" \
    "$(python3 "$here/report_file.py" changes "$diskette" "$work/writable.img")"
report_date=$(value "$out" "Datum en tijd")  # DD-MM-YYYY HH:MM:SS
entry_date=$(mdir -i "$work/writable.img" ::OPSTART.TXT | sed -n 's/^OPSTART *TXT *[0-9 ]* \([0-9-]*\) *\([0-9:]*\).*/\1 \2/p')
check "writable: the entry's date is the clock's" \
    "${report_date:6:4}-${report_date:3:2}-${report_date:0:2}" "${entry_date% *}"
# The time, to the minute: the file is written a moment after the clock's line was read.
minutes() { echo $((10#${1%%:*} * 60 + 10#${1#*:})); }
clock_minutes=$(minutes "${report_date:11:5}")
entry_minutes=$(minutes "${entry_date#* }")
verdict="$entry_date, clock $report_date"
[ $(((entry_minutes - clock_minutes + 1440) % 1440)) -le 1 ] && verdict=same
check "writable: the entry's time is the clock's" same "$verdict"

# A second boot replaces the report with its own.
boot --writable "$work/writable.img" 32 "$work/again.out"
mtype -i "$work/writable.img" ::OPSTART.TXT >"$work/again.txt"
python3 "$here/report_file.py" text "$work/again.txt" >"$work/again-file.txt"
same_bytes "writable, booted again: OPSTART.TXT holds the new report" "$work/again.out" "$work/again-file.txt"

# The write-protected diskette.
out=$work/protected.out
check "write-protected: the whole report" 0 "$(cat "$out.status")"
check "write-protected: the report says that it could not be saved" \
    "niet opgeslagen: diskette beveiligd tegen schrijven" "$(value "$out" Rapport)"
same_bytes "write-protected: the image is unchanged" "$diskette" "$work/protected.img"

for index in "${!altered[@]}"; do
    IFS='|' read -r name _ line <<<"${altered[$index]}"
    out=$work/altered$index.out
    check "$name: the whole report" 0 "$(cat "$out.status")"
    check "$name: the report says why" "$line" "$(whole_value "$out" Rapport)"
    same_bytes "$name: nothing on the diskette is written" "$work/altered$index.before" "$work/altered$index.img"
    fsck.fat -n "$work/altered$index.img" >"$work/altered$index.fsck-after" 2>&1
    same_bytes "$name: fsck.fat -n finds what it found before" "$work/altered$index.fsck-before" "$work/altered$index.fsck-after"
done

finish
