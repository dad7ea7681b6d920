#!/usr/bin/env bash
# Makes the Debian package mervok_VERSION_ARCH.deb (see packaging/package.cmake) and prints its
# path. Without BUILD-DIR it builds from scratch in build-package, without the tests
# (-DBUILD_TESTING=OFF, so nothing that only the tests need); with it, it packages that build.
# The package lands in BUILD-DIR/package.
#
#   scripts/make-package.sh [BUILD-DIR]
set -euo pipefail
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
case $#:${1:-} in
  0: | 1:?*) ;;
  *) usage >&2; exit 2 ;;
esac
case ${1:-} in
  -h | --help) usage; exit 0 ;;
esac
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  build=build-package
  cmake -S . -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >&2
  cmake --build "$build" -j"$(nproc)" >&2
else
  build=$1
  if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "make-package.sh: $build is no configured build folder (no CPackConfig.cmake)" >&2
    exit 2
  fi
fi
build=$(cd "$build" && pwd)
rm -f "$build"/package/mervok_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >&2
ls "$build"/package/mervok_*.deb
