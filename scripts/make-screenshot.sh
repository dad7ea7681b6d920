#!/usr/bin/env bash
# Makes the README's screenshot, docs/diagnose-report.png: `mervok boot` starts the PC that the
# README describes (a Pentium, 32 MB, two diskette drives, a 10 MB hard disk) from a copy of the
# default diagnosis diskette, writable as on a PC, so that the report is saved in OPSTART.TXT as
# there. The clock is fixed and the guest's time counts its instructions, so that
# the same DIAGNOSE.COM always gives the same picture. Needs the build (cmake --build build).
#
#   scripts/make-screenshot.sh [PICTURE.png]      (default: docs/diagnose-report.png)
set -euo pipefail
# The leading comment is the usage: --help shows it, and a wrong call gets it with exit status 2.
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
case $#:${1:-} in
  0: | 1:[!-]*) ;;
  1:-h | 1:--help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

picture=${1:-docs/diagnose-report.png}
work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-screenshot.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Commas doubled: QEMU's option syntax.
folder=${work//,/,,}
truncate -s $((20 * 16 * 63 * 512)) "$work/hd.img"
truncate -s 737280 "$work/b.img"
cp build/diagnosis-disk/DIAG720.IMG "$work/a.img"

build/bin/mervok boot --writable --screenshot "$picture" "$work/a.img" -- \
    -cpu pentium -m 32 \
    -drive "if=floppy,index=1,format=raw,readonly=on,file=$folder/b.img" \
    -drive "if=ide,index=0,format=raw,snapshot=on,file=$folder/hd.img" \
    -rtc base=1995-05-15T10:00:00,clock=vm -icount shift=0,sleep=off >/dev/null
echo "$picture: made"
