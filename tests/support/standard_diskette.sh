# The one maker of blank diskette images for the tests that is not `mervok format`: mkfs.fat,
# with the standard layout of each format, the layout that MERVOK.EXE's diskette check expects.
# A second, independent maker, so that the check and `mervok format` are never tested against the
# project's own table alone.
#   source standard_diskette.sh; standard_diskette FILE KILOBYTES [MKFS.FAT OPTIONS...]
standard_diskette() {
    local file=$1 kilobytes=$2
    shift 2
    rm -f "$file"
    case $kilobytes in
    360) mkfs.fat -C -F 12 -f 2 -r 112 -s 2 -S 512 -M 0xFD -g 2/9 "$@" "$file" 360 ;;
    720) mkfs.fat -C -F 12 -f 2 -r 112 -s 2 -S 512 -M 0xF9 -g 2/9 "$@" "$file" 720 ;;
    1440) mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -M 0xF0 -g 2/18 "$@" "$file" 1440 ;;
    *) echo "standard_diskette: no diskette of $kilobytes KB" >&2; return 2 ;;
    esac >/dev/null
}
