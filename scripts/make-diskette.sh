#!/usr/bin/env bash
# The main job: installs what is missing, builds everything from scratch, and makes a diagnosis
# diskette. A blank, formatted 720 KB diskette image becomes drive A: of the project's DOS
# machine, the real MERVOK.EXE runs there and writes its carried image onto it, and the finished
# diskette is shown: its directory, that it equals the image MERVOK.EXE carries, and the
# diagnosis report that it gives on COM1 when `mervok boot` starts a PC in QEMU from it (without
# a window; QEMU is ended once the report is complete, or after 30 seconds).
#
#   scripts/make-diskette.sh [DISKETTE.IMG]      (default: out/diagnose-720k.img)
#
# On a terminal you answer MERVOK's prompt yourself (Enter to go on, Esc to stop); without one,
# Enter is typed for you.
set -euo pipefail
# The leading comment is the usage: --help shows it, and a wrong call gets it with exit status 2.
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
case $#:${1:-} in
  0: | 1:[!-]*) ;;
  1:-h | 1:--help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

diskette=${1:-out/diagnose-720k.img}

./scripts/install-dependencies.sh
rm -rf build
cmake -S . -B build
cmake --build build -j"$(nproc)"

mkdir -p "$(dirname "$diskette")"
rm -f "$diskette"
# A blank diskette as DOS formats a 3.5-inch 720 KB one.
build/bin/mervok format "$diskette" 720 >/dev/null

keys=()
[ -t 0 ] || keys=(--keys '\r')
status=0
build/bin/mervok run --drive-a "$diskette" "${keys[@]}" build/dos/MERVOK.EXE || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "MERVOK.EXE ended with exit code $status; the diskette is not finished." >&2
  exit "$status"
fi

echo "The finished diskette, $diskette:"
mdir -i "$diskette" ::
carried=$(mktemp)
trap 'rm -f "$carried"' EXIT
build/bin/mervok extract build/dos/MERVOK.EXE -o "$carried" >/dev/null
if cmp -s "$carried" "$diskette"; then
  echo "It equals the image that MERVOK.EXE carries, byte for byte ($(stat -c %s "$diskette") bytes)."
else
  echo "It differs from the image that MERVOK.EXE carries." >&2
  exit 1
fi

echo
echo "Booting the finished diskette in QEMU; the report from its serial port COM1:"
build/bin/mervok boot "$diskette"
