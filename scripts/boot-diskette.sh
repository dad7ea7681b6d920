#!/usr/bin/env bash
# Boots a diskette in QEMU and shows the diagnosis report from COM1: a thin call of
# `mervok boot` (see `mervok boot --help` for the options), with the checkout's build
# (build/bin/mervok), or the installed command without it. --headless is taken and changes
# nothing: the command is headless unless --display is given.
#
#   scripts/boot-diskette.sh [OPTIONS] DISKETTE [-- QEMU_OPTIONS...]
set -euo pipefail

mervok=$(cd "$(dirname "$0")/.." && pwd)/build/bin/mervok
if [ ! -x "$mervok" ]; then
    mervok=$(command -v mervok) || {
        echo "boot-diskette.sh: no mervok: build the project first (cmake -S . -B build && cmake --build build)" >&2
        exit 1
    }
fi

arguments=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    [ "$1" = --headless ] || arguments+=("$1")
    shift
done
exec "$mervok" boot "${arguments[@]}" "$@"
