#!/bin/bash
# Makes the default diagnosis diskette twice, in fresh folders and with the source files' times
# changed in between, and compares both with the one the build made.
# Usage: diagnosis_disk_reproducible.sh DIAGNOSIS_DISK_SOURCE_DIR BUILT_IMAGE
set -euo pipefail
source_dir=$1
built=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mformat=$(command -v mformat) || { echo "mformat missing: install the Debian package mtools"; exit 1; }
mcopy=$(command -v mcopy) || { echo "mcopy missing: install the Debian package mtools"; exit 1; }

cp -r "$source_dir" "$work/source"
for round in 1 2; do
    mkdir "$work/$round"
    touch -d "20$((10 + round))-01-0$round 0$round:00" "$work/source/files/"*
    TZ="Etc/GMT-$((round * 5))" cmake -DMFORMAT="$mformat" -DMCOPY="$mcopy" \
        -DSOURCE_DIR="$work/source" -DWORK_DIR="$work/$round" -DOUTPUT="$work/$round/DIAGNOSE.IMG" \
        -P "$source_dir/make_image.cmake"
done
cmp "$work/1/DIAGNOSE.IMG" "$work/2/DIAGNOSE.IMG"
cmp "$work/1/DIAGNOSE.IMG" "$built"
echo "diagnosis diskette: the same $(stat -c %s "$built") bytes each time"
