#!/usr/bin/env bash
# Makes a clean Debian root of this machine's release with debootstrap (minbase), from the Debian
# archive that apt's own sources name, and keeps it as a tarball; a tarball already there is
# used as it is. Prints the tarball's path. As root.
#   debian_root.sh CACHE-DIR
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = --help ]; then
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    [ "${1:-}" = --help ] && exit 0
    exit 2
fi
cache=$1

. /etc/os-release
suite=${VERSION_CODENAME:?/etc/os-release names no release}
architecture=$(dpkg --print-architecture)
tarball=$cache/debian-root-$suite-$architecture.tar
if [ -s "$tarball" ]; then
    echo "$tarball"
    exit 0
fi

# The archive of the release itself (not -updates or -security) as apt reaches it.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' |
         awk -v suite="$suite" '$2 == suite && $3 == "deb" { print $1; exit }')
if [ -z "$mirror" ]; then
    echo "debian_root.sh: apt's sources name no archive of $suite" >&2
    exit 1
fi

mkdir -p "$cache"
root=$(mktemp -d "$cache/root.XXXXXX")
trap 'rm -rf --one-file-system "$root" "$tarball.partial"' EXIT
echo "debootstrap $suite from $mirror" >&2
debootstrap --variant=minbase --arch="$architecture" "$suite" "$root" "$mirror" >&2
tar -C "$root" --numeric-owner -cf "$tarball.partial" .
mv "$tarball.partial" "$tarball"
echo "$tarball"
