# The one maker of blank diskette images for the tests besides `mervok format`: mkfs.fat, with
# the standard layout of each format, the layout that MERVOK.EXE's diskette check expects. A
# second, independent maker, so that the check and `mervok format` are never tested against the
# project's own table alone.
#   source standard_diskette.sh; standard_diskette FILE KILOBYTES [MKFS.FAT OPTIONS...]
#   bash standard_diskette.sh FILE KILOBYTES [MKFS.FAT OPTIONS...]   (from Python, say)
# The options come before the file's name: -n LABEL, -i SERIAL. `fat_diskette` makes a layout of
# its own, for the tests of what the check refuses:
#   fat_diskette FILE KILOBYTES SECTORS-PER-CLUSTER ROOT-ENTRIES MEDIA HEADS/SECTORS
# MKFS_FAT may name the tool (the one that CMake found).
mkfs_fat() {
    local tool
    for tool in "${MKFS_FAT:-}" "$(command -v mkfs.fat)" /sbin/mkfs.fat /usr/sbin/mkfs.fat; do
        if [ -n "$tool" ] && [ -x "$tool" ]; then
            "$tool" "$@"
            return
        fi
    done
    echo "mkfs.fat not found (Debian package dosfstools)" >&2
    return 127
}

standard_diskette() {
    local file=$1 kilobytes=$2
    shift 2
    case $kilobytes in
    360) fat_diskette "$file" 360 2 112 0xFD 2/9 "$@" ;;
    720) fat_diskette "$file" 720 2 112 0xF9 2/9 "$@" ;;
    1440) fat_diskette "$file" 1440 1 224 0xF0 2/18 "$@" ;;
    *) echo "standard_diskette: no diskette of $kilobytes KB" >&2; return 2 ;;
    esac
}

fat_diskette() {
    local file=$1 kilobytes=$2 cluster=$3 root=$4 media=$5 geometry=$6
    shift 6
    rm -f "$file"
    mkfs_fat -C -F 12 -f 2 -r "$root" -s "$cluster" -S 512 -M "$media" -g "$geometry" "$@" "$file" "$kilobytes" \
        >/dev/null
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    standard_diskette "$@"
fi
