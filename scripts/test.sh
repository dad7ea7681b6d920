#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch and runs every test: the layout of the
# DOS executable, the host build of its modules, the DOS machine and its CPU front door, the real
# MERVOK.EXE in the DOS machine, in DOSBox and on FreeDOS in QEMU, the host commands (also on
# Linux's own floppy and USB storage drivers, Debian's kernel in QEMU), the diagnosis diskettes
# booted in QEMU with DIAGNOSE.COM in DOSBox and on FreeDOS, and the fuzz targets for a bounded
# time (MERVOK_FUZZ_SECONDS seconds each, default 60).
#
#   scripts/test.sh
set -euo pipefail
# The leading comment is the usage: --help shows it, and a wrong call gets it with exit status 2.
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
case $#:${1:-} in
  0:) ;;
  1:-h | 1:--help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

./scripts/install-dependencies.sh

jobs=$(nproc)
rm -rf build build-fuzz
cmake -S . -B build
cmake --build build -j"$jobs"

ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMERVOK_FUZZ_SECONDS="${MERVOK_FUZZ_SECONDS:-60}"
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz --output-on-failure
