#!/usr/bin/env bash
# Installs the Debian packages that building and testing MERVOK need, where they are missing.
set -euo pipefail

packages=(
  g++ binutils cmake make          # both builds: the DOS executable and the host tools
  googletest libgtest-dev          # unit and system tests
  libunicorn-dev                   # the DOS machine's CPU front door
  pkg-config nettle-dev zlib1g-dev # the host commands' SHA-256 (nettle) and CRC-32 (zlib)
  libblkid-dev libmount-dev        # mervok write: what is on a target (file system, label), and
                                   # where it is mounted
  nlohmann-json3-dev               # mervok inspect --json
  man-db                           # the manual page's test: man -l renders it
  mtools dosfstools                # FAT12 diskette images
  dosbox                           # the peer tests on a second DOS
  util-linux mount                 # write and verify tests: losetup and mount (mount), unshare,
                                   # mkswap and swapon (util-linux)
  e2fsprogs python3 strace         # the same: a mounted ext2 target, CRC-32 from Python's zlib,
                                   # a write slowed down for Ctrl+C; python3 also makes the manual
                                   # page and runs the terminal, JSON, FreeDOS, Linux and boot tests
  erofs-utils                      # the storage stacks' tests: a file system that the kernel
                                   # mounts from a regular file without a loop device
  nasm                             # hostile test programs and boot sectors, assembled at test time
  qemu-system-x86                  # mervok boot, the boot tests and the FreeDOS and Linux peer
                                   # tests (tests/freedos/, tests/linux/)
  apt dpkg libc-bin                # the Linux peer tests (tests/linux/): apt-get download fetches
                                   # Debian's kernel and busybox-static, dpkg-deb -x unpacks them
                                   # (nothing of them is installed), ldd names mervok's libraries
  clang                            # libFuzzer with address and undefined-behaviour sanitizers (its
                                   # runtime, of the installed clang's version, below)
  clang-format clang-tidy          # the format check and the static checks (tests/style/)
  dpkg-dev debootstrap             # the Debian package: dpkg-shlibdeps names its Depends, and its
                                   # test installs it into a Debian root made by debootstrap
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
updated=false

install_missing() {  # PACKAGE...
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  if ! $updated; then
    $sudo apt-get update -qq
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"

# The sanitizers' and libFuzzer's runtime of the clang that is installed: libclang-rt-N-dev, for
# clang N (Debian's clang depends on clang-N); before LLVM 14 it was in libclang-common-N-dev.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
if [ -z "$clang_major" ]; then
  echo "install-dependencies.sh: cannot tell the version of the installed clang" >&2
  exit 1
fi
runtime=libclang-rt-$clang_major-dev
apt-cache show "$runtime" >/dev/null 2>&1 || runtime=libclang-common-$clang_major-dev
install_missing "$runtime"
