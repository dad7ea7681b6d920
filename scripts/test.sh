#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch and runs every test: the layout of the
# DOS executable, the host build of its modules, the DOS machine, the real MERVOK.EXE in the DOS
# machine and in DOSBox, the host commands, the diagnosis diskettes booted in QEMU with
# DIAGNOSE.COM in DOSBox (and on FreeDOS), and the fuzz targets for a bounded time.
set -euo pipefail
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
