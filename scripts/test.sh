#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch and runs every test: the layout of the
# DOS executable, the host build of its modules, the DOS machine and its CPU front door, the real
# MERVOK.EXE in the DOS machine, in DOSBox and on FreeDOS in QEMU, the host commands (also on
# Linux's own floppy and USB storage drivers, Debian's kernel in QEMU), the diagnosis diskettes
# booted in QEMU with DIAGNOSE.COM in DOSBox and on FreeDOS; then the unit and system suites again
# in a build with the address and undefined-behaviour sanitizers (build-sanitize), and the fuzz
# targets for a bounded time (MERVOK_FUZZ_SECONDS seconds each, default 60).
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
rm -rf build build-sanitize build-fuzz
cmake -S . -B build
cmake --build build -j"$jobs"

ctest --test-dir build --output-on-failure -j"$jobs"

# The unit tests and the built programs as a user runs them (the DOS machine, the host commands),
# with every read out of bounds, use after free, leak and undefined behaviour fatal. GCC warns of
# more under the sanitizers' instrumentation (maybe-uninitialized inside <regex> and <functional>),
# so warnings are no errors there; the sanitizers' runtime wants the shared libstdc++. The memory
# bounds of the hostile programs' runs do not hold with the sanitizers' shadow memory: that one
# test runs in the plain build only.
cmake -S . -B build-sanitize -DMERVOK_WARNINGS_AS_ERRORS=OFF -DMERVOK_STATIC_CXX_RUNTIME=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -L '^(unit|system)$' \
      -E '^Hostile[.]ProgramsEndWithTheirStatusAndMessageWithinBoundedMemoryTimeAndOutput$'

cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMERVOK_FUZZ_SECONDS="${MERVOK_FUZZ_SECONDS:-60}"
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz --output-on-failure
