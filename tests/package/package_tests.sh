#!/usr/bin/env bash
# The Debian package as a user gets it: made by scripts/make-package.sh from the build, installed
# with apt-get into a clean Debian root (debian_root.sh: debootstrap, from apt's own sources,
# kept as a tarball in CACHE-DIR, or the folder that MERVOK_DEBIAN_ROOT_CACHE names), where the installed mervok writes a blank 1.44 MB diskette
# image with one argument and boots it in QEMU, which is installed for that step alone (the
# package only recommends it). /proc, /dev and /sys are mounted inside the root, in a mount namespace of
# the test's own, and unmounted after. As root; the root's downloads are kept in
# CACHE-DIR/apt-archives. Without the root's packages (no network) it is skipped (77), and fails
# with CI=true.
#   package_tests.sh SOURCE-DIR BUILD-DIR MKFS-FAT CACHE-DIR WORK-DIR
set -u
source "$(dirname "$0")/../support/checks.sh"
usage_unless 5 "$@"
source_dir=$1
build=$2
mkfs_fat=$3
cache=${MERVOK_DEBIAN_ROOT_CACHE:-$4}
work=$5
mkdir -p "$work"

skip() {  # WHY
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $1 (CI=true: the package's test must run)"
        exit 1
    fi
    echo "skipped: $1"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the Debian root needs root (chroot, mount)"

# The mounts live in a namespace of this test's own: they end with it, however it ends.
if [ "${MERVOK_PACKAGE_TEST_NAMESPACE:-}" != yes ]; then
    MERVOK_PACKAGE_TEST_NAMESPACE=yes exec unshare --mount --propagation private bash "$0" "$@"
fi

deb=$("$source_dir/scripts/make-package.sh" "$build" 2>"$work/make-package.log") || {
    cat "$work/make-package.log"
    echo "FAIL: make-package.sh"
    exit 1
}
check "the package's name" "mervok_$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")_$(dpkg --print-architecture).deb" "$(basename "$deb")"
dpkg-deb -f "$deb" Depends >"$work/depends"
contains "Depends: the emulator library that run opens" "$work/depends" "libunicorn2"
contains "Depends: from dpkg-shlibdeps" "$work/depends" "libc6 (>="
dpkg-deb -f "$deb" Recommends >"$work/recommends"
contains "Recommends: QEMU" "$work/recommends" "qemu-system-x86"
dpkg-deb -c "$deb" >"$work/contents"
for path in ./usr/bin/mervok ./usr/share/mervok/bare/MERVOK.EXE ./usr/share/mervok/MERVOK.EXE \
            ./usr/share/mervok/1440/MERVOK.EXE ./usr/share/mervok/diagnosis-disk/DIAG144.IMG \
            ./usr/share/man/man1/mervok.1.gz ./usr/share/bash-completion/completions/mervok \
            ./usr/share/doc/mervok/copyright; do
    contains "the package holds $path" "$work/contents" " $path"
done

tarball=$(bash "$source_dir/tests/package/debian_root.sh" "$cache") || skip "no Debian root (debootstrap failed)"

root=$work/root
unmount() {
    local point
    for point in var/cache/apt/archives sys dev proc; do
        mountpoint -q "$root/$point" && umount "$root/$point"
    done
}
cleanup() {
    unmount
    # --one-file-system: never into a mount that outlived the unmount.
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cleanup
mkdir -p "$root" "$cache/apt-archives/partial"
# The package cache is shared by every run on this machine (other build folders too): one at a
# time, or apt in one root finds the cache locked by apt in another.
exec {cache_lock}>"$cache/apt-archives.lock"
flock "$cache_lock"
tar -C "$root" --numeric-owner -xf "$tarball"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount -t sysfs -o ro sysfs "$root/sys"  # mervok write looks up the loop devices there
mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Every suite of this release that apt's sources name (-updates and -security too), so that the
# root has the versions that the command was built against.
. /etc/os-release
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(TARGET_OF)' |
    awk -v suite="$VERSION_CODENAME" '$4 == "deb" && ($2 == suite || index($2, suite "-") == 1) { print "deb " $1 " " $2 " " $3 }' |
    sort -u >"$root/etc/apt/sources.list"
cp "$deb" "$root/tmp/"
"$mkfs_fat" -C -n BLANK "$root/srv/diskette.img" 1440 >/dev/null

inside() {  # COMMAND...: in the root, with a clean environment; output in $work.out, status in $status
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@" >"$work/out" 2>&1 </dev/null
    status=$?
}
inside apt-get update
[ "$status" -eq 0 ] || { cat "$work/out"; skip "apt-get update failed in the Debian root"; }

inside sh -c 'cd /tmp && apt-get install -y --no-install-recommends ./mervok_*.deb'
check "apt-get install ./mervok_*.deb" 0 "$status"
[ "$status" -eq 0 ] || cat "$work/out"
inside mervok --version
contains "the installed mervok runs" "$work/out" "mervok "
inside mervok run --keys '\e' /usr/share/mervok/MERVOK.EXE
check "run opens the emulator library that the package depends on (Esc at the prompt: 18)" 18 "$status"

inside mervok write /srv/diskette.img
check "mervok write with one argument" 0 "$status"
[ "$status" -eq 0 ] || cat "$work/out"
same_bytes "the diskette holds the 1.44 MB diagnosis diskette" "$root/srv/diskette.img" \
    "$root/usr/share/mervok/diagnosis-disk/DIAG144.IMG"

inside mervok boot /srv/diskette.img
check "without QEMU, boot fails" 1 "$status"
contains "and names the package to install" "$work/out" "qemu-system-x86"
inside apt-get install -y --no-install-recommends qemu-system-x86
check "QEMU installed" 0 "$status"
inside mervok boot --seconds 120 /srv/diskette.img
check "mervok boot of the written diskette" 0 "$status"
contains "the whole report arrived" "$work/out" "Einde van het DIAGNOSE-rapport."

finish
