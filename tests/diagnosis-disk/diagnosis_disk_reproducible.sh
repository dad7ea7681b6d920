#!/bin/bash
# The diagnosis diskettes come out the same, byte for byte, whenever they are made:
#   1. make_image.cmake, run twice for each format in fresh folders with the source files' times
#      and the time zone changed in between, gives the images that the build made;
#   2. a second build from scratch, in a build folder of its own, gives the same DIAGNOSE.COM,
#      boot sector and images.
# Usage: diagnosis_disk_reproducible.sh PROJECT_DIR BOOT_SECTOR DIAGNOSE_COM DIAG360 DIAG720 DIAG144
set -euo pipefail
source "$(dirname "$0")/../support/checks.sh"
usage_unless 6 "$@"
project=$1
boot_sector=$2
program=$3
declare -A built=([360]=$4 [720]=$5 [1440]=$6)
work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

mformat=$(command -v mformat) || { echo "mformat missing: install the Debian package mtools"; exit 1; }
mcopy=$(command -v mcopy) || { echo "mcopy missing: install the Debian package mtools"; exit 1; }
mshowfat=$(command -v mshowfat) || { echo "mshowfat missing: install the Debian package mtools"; exit 1; }
truncate=$(command -v truncate) || { echo "truncate missing: install the Debian package coreutils"; exit 1; }

cp -r "$project/diagnosis-disk" "$work/source"
for round in 1 2; do
    mkdir "$work/$round"
    touch -d "20$((10 + round))-01-0$round 0$round:00" "$work/source/files/"*
    for format in 360 720 1440; do
        TZ="Etc/GMT-$((round * 5))" cmake -DMFORMAT="$mformat" -DMCOPY="$mcopy" \
            -DMSHOWFAT="$mshowfat" -DTRUNCATE="$truncate" \
            -DSOURCE_DIR="$work/source" -DWORK_DIR="$work/$round" -DFORMAT=$format -DPROJECT_DIR="$project" \
            -DBOOT_SECTOR="$boot_sector" -DPROGRAM="$program" \
            -DSAVED_REPORT_HEADER="$project/diagnose/report/report_file.h" \
            -DOUTPUT="$work/$round/$format.img" -P "$work/source/make_image.cmake"
    done
done
for format in 360 720 1440; do
    cmp "$work/1/$format.img" "$work/2/$format.img"
    cmp "$work/1/$format.img" "${built[$format]}"
done
echo "diagnosis diskettes: the same bytes each time they are made"

cmake -S "$project" -B "$work/build" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target mervok_diagnosis_images -j2 >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
cmp "$work/build/diagnosis-disk/BOOT.BIN" "$boot_sector"
cmp "$work/build/dos/diagnose/DIAGNOSE.COM" "$program"
cmp "$work/build/diagnosis-disk/DIAG360.IMG" "${built[360]}"
cmp "$work/build/diagnosis-disk/DIAG720.IMG" "${built[720]}"
cmp "$work/build/diagnosis-disk/DIAG144.IMG" "${built[1440]}"
echo "a second build gives the same DIAGNOSE.COM, boot sector and diskettes"
