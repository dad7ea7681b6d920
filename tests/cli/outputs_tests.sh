#!/usr/bin/env bash
# Where extract and pack put their bytes: never onto a device, a FIFO or a folder; through a
# symbolic link onto the file it names; onto standard output with the report on standard error.
# The hashes that inspect and extract show, against sha256sum and Python's zlib. An installed
# mervok finds its bare executable.
#   outputs_tests.sh MERVOK SELF-FILE DIAGNOSIS-IMAGE BUILD-DIR CMAKE
set -u
source "$(dirname "$0")/../support/checks.sh"
usage_unless 5 "$@"
mervok=$1
self=$2
diagnosis=$3
build=$4
cmake=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

extract() {  # OUTPUT: sets status, standard output and error in files
    "$mervok" extract "$self" -o "$1" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}

"$mervok" extract "$self" -o "$work/carried.img" >"$work/report" || exit 1

# The hashes, as other tools compute them from the extracted image.
sha=$(sha256sum <"$work/carried.img" | cut -d' ' -f1)
crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$work/carried.img")
contains "extract: SHA-256 as sha256sum" "$work/report" "SHA-256  $sha"
contains "extract: CRC-32 as Python's zlib" "$work/report" "CRC-32   $crc"
"$mervok" inspect "$self" >"$work/inspect"
contains "inspect: SHA-256" "$work/inspect" "Image SHA-256       $sha"
contains "inspect: CRC-32" "$work/inspect" "Image CRC-32        $crc"

# A device node is refused with a pointer to mervok write, and stays a device.
if [ "$(id -u)" -eq 0 ]; then
    mknod "$work/node" c 1 3  # the numbers of /dev/null: nothing can come to harm
    extract "$work/node"
    check "extract onto a device node" 1 "$status"
    contains "the refusal points to mervok write" "$work/err" "is a device, not a file (to put an image onto a diskette drive, use 'mervok write'); nothing written"
    [ -c "$work/node" ] && echo "ok: the node stays a device" || { echo "FAIL: the node was replaced"; failures=$((failures + 1)); }
else
    echo "note: not root: no device node is made (mknod), /dev/null stands in"
fi
extract /dev/null
check "extract onto /dev/null" 1 "$status"
[ -c /dev/null ] && echo "ok: /dev/null stays a device" || { echo "FAIL: /dev/null was replaced"; failures=$((failures + 1)); }

# A FIFO and a folder are refused; nothing blocks on the FIFO.
mkfifo "$work/fifo"
extract "$work/fifo"
check "extract onto a FIFO" 1 "$status"
contains "the FIFO is named" "$work/err" "is not a regular file"
[ -p "$work/fifo" ] && echo "ok: the FIFO stays a FIFO" || { echo "FAIL: the FIFO was replaced"; failures=$((failures + 1)); }
extract "$work"
check "extract onto a folder" 1 "$status"
# A folder where no file can be made, also by root, is refused before anything is read.
for output in /proc/x.img /sys/x.img; do
    extract "$output"
    check "extract onto $output" 1 "$status"
    contains "extract onto $output: no file can be made there" "$work/err" "cannot create a file in the folder of '$output'"
    "$mervok" pack "$diagnosis" -o "$output" >/dev/null 2>"$work/err"
    check "pack onto $output" 1 "$?"
done

# A symbolic link stays a link; the file it names (through a relative chain) gets the image.
mkdir "$work/images"
echo old >"$work/images/real.img"
chmod 0600 "$work/images/real.img"
ln -s images/real.img "$work/first.lnk"
ln -s first.lnk "$work/second.lnk"
extract "$work/second.lnk"
check "extract through two links" 0 "$status"
[ -L "$work/second.lnk" ] && [ -L "$work/first.lnk" ] && echo "ok: the links stay links" || { echo "FAIL: a link was replaced"; failures=$((failures + 1)); }
same_bytes "the linked file holds the image" "$work/images/real.img" "$work/carried.img"
check "the replaced file keeps its permissions" 600 "$(stat -c %a "$work/images/real.img")"
ln -s images/new.img "$work/dangling.lnk"
extract "$work/dangling.lnk"
check "extract through a dangling link" 0 "$status"
same_bytes "the file the link names is made" "$work/images/new.img" "$work/carried.img"
check "no temporary file is left" "new.img real.img" "$(ls "$work/images" | tr '\n' ' ' | sed 's/ $//')"
# The longest names a file system takes: the temporary file beside them must fit too.
mkdir "$work/long"
for length in 250 255; do
    name=$(printf "%${length}s" "" | tr ' ' n)
    extract "$work/long/$name"
    check "extract onto a name of $length bytes" 0 "$status"
    same_bytes "the $length-byte name holds the image" "$work/long/$name" "$work/carried.img"
    "$mervok" pack "$diagnosis" -o "$work/long/p${name:1}" >/dev/null 2>&1
    check "pack onto a name of $length bytes" 0 "$?"
done
check "no temporary file beside the long names" 4 "$(ls -A "$work/long" | wc -l)"
ln -s "$(realpath "$self")" "$work/self.lnk"
"$mervok" extract "$work/self.lnk" -o "$work/self.lnk" >/dev/null 2>"$work/err"
check "a link to the input is refused" 1 "$?"
contains "the input is named" "$work/err" "is one of the input files"

# -o -: the bytes on standard output, the report on standard error.
"$mervok" extract "$self" -o - >"$work/stdout.img" 2>"$work/err"
check "extract -o -" 0 "$?"
same_bytes "extract -o - writes the image" "$work/stdout.img" "$work/carried.img"
contains "the report goes to standard error" "$work/err" "standard output: 3.5-inch 720 KB image, 737,280 bytes"
"$mervok" pack "$diagnosis" -o- >"$work/stdout.exe" 2>"$work/err"
check "pack -o- (the attached form)" 0 "$?"
same_bytes "pack -o - writes the self-file" "$work/stdout.exe" "$self"
contains "pack's report goes to standard error" "$work/err" "standard output:"
in_terminal "$mervok" extract "$self" --output=- >"$work/terminal"
check "extract -o - onto a terminal" 1 "$?"
contains "a terminal is refused" "$work/terminal" "standard output is a terminal"

# The command line: --version and -V, help COMMAND and help help, one-line errors with a hint.
"$mervok" --version >"$work/out"
check "--version" 0 "$?"
contains "--version names the program" "$work/out" "mervok "
"$mervok" -V >"$work/short"
check "-V" 0 "$?"
same_bytes "-V is --version" "$work/out" "$work/short"
for words in "help help" "help --help"; do
    "$mervok" $words >"$work/out" 2>&1
    check "$words" 0 "$?"
    contains "$words describes help" "$work/out" "usage: mervok help [COMMAND]"
done
for command in run pack inspect extract write verify; do
    "$mervok" help "$command" >"$work/out" 2>&1
    check "help $command" 0 "$?"
    contains "help $command is its --help" "$work/out" "usage: mervok $command"
    "$mervok" "$command" --frobnicate >"$work/out" 2>"$work/err"
    check "$command: an unknown option" 2 "$?"
    check "$command: one line with a hint" "mervok $command: unknown option '--frobnicate' (see 'mervok $command --help')" "$(cat "$work/err")"
done
# An unknown command is named as every other name is: its control bytes never reach the terminal.
"$mervok" "$(printf 'clear\033[2J')" >"$work/out" 2>"$work/err"
check "an unknown command" 2 "$?"
check "the unknown command, quoted and printable" "mervok: unknown command 'clear?[2J' (see 'mervok --help')" "$(cat "$work/err")"
"$mervok" pack "$(printf -- '-\033[2J')" >"$work/out" 2>"$work/err"
check "an unknown short option" 2 "$?"
check "the unknown short option, printable" "mervok pack: unknown option '-?' (see 'mervok pack --help')" "$(cat "$work/err")"

# Installed: mervok in DIR/bin, the DOS executables in DIR/share/mervok, and pack finds the bare one.
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check "cmake --install" 0 "$?"
for file in bin/mervok share/mervok/bare/MERVOK.EXE share/mervok/MERVOK.EXE; do
    [ -f "$work/prefix/$file" ] && echo "ok: installed $file" || { echo "FAIL: $file not installed"; failures=$((failures + 1)); }
done
"$work/prefix/bin/mervok" pack "$diagnosis" -o "$work/installed.exe" >/dev/null 2>"$work/err"
check "the installed pack without --exe" 0 "$?"
same_bytes "it packs the installed bare executable" "$work/installed.exe" "$self"

finish
