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
  clang libclang-rt-14-dev         # libFuzzer with address and undefined-behaviour sanitizers
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
