#!/usr/bin/env bash
# The host command's libraries: zlib's crc32 is the one that the command binds (the dynamic
# loader's own account, LD_DEBUG=bindings), the CPU emulator library is no needed library and is
# opened by a run of a DOS program only, never by the other subcommands; a run without it says so.
#   libraries_tests.sh MERVOK SELF-FILE DIAGNOSIS-IMAGE
set -u
source "$(dirname "$0")/../support/checks.sh"
usage_unless 3 "$@"
mervok=$1
self=$2
diagnosis=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readelf -d "$mervok" >"$work/dynamic"
contains "zlib is a needed library" "$work/dynamic" "[libz.so.1]"
lacks "the emulator library is not" "$work/dynamic" "libunicorn"

# verify computes the CRC-32 of both sides; crc32 binds to zlib.
cp "$diagnosis" "$work/target.img"
LD_DEBUG=bindings "$mervok" verify "$diagnosis" "$work/target.img" >"$work/verify" 2>&1 </dev/null
grep "symbol \`crc32'" "$work/verify" >"$work/crc32"
contains "crc32 binds to zlib's" "$work/crc32" "libz.so.1"
lacks "and to no other library's" <(grep -v "libz.so.1" "$work/crc32") "crc32"
contains "verify's report holds the CRC-32" "$work/verify" "CRC-32"

# Every subcommand but run starts without the emulator library; run opens it in its child. The
# loader's account of each process (the run's child too) goes to files/loaded.PID.
loaded() {  # COMMAND...: what the processes of COMMAND loaded, into $work/loaded
    rm -rf "$work/files" && mkdir "$work/files"
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/files/loaded" "$@" >"$work/out" 2>&1 </dev/null
    status=$?
    cat "$work/files"/loaded.* >"$work/loaded"
}
for command in pack inspect extract write verify boot; do
    loaded "$mervok" "$command" --help
    lacks "$command --help loads no emulator library" "$work/loaded" "libunicorn"
done
loaded "$mervok" inspect "$self"
lacks "inspect of a self-file loads no emulator library" "$work/loaded" "libunicorn"
loaded "$mervok" run --keys '\e' "$self"
contains "run opens the emulator library" "$work/loaded" "file=libunicorn.so.2"
check "and the program runs to its end (Esc at the prompt: 18)" 18 "$status"

# Without the library (as root: a file of nothing over it, in a mount namespace of this test's
# own), run says what is missing and which package holds it, and nothing runs.
library=$(ldconfig -p | awk '$1 == "libunicorn.so.2" { print $NF; exit }')
if [ "$(id -u)" -eq 0 ] && [ -n "$library" ]; then
    unshare --mount --propagation private sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' _ \
        "$library" "$mervok" run --keys '\e' "$self" >"$work/out" 2>&1 </dev/null
    check "run without the emulator library: a setup error" 2 "$?"
    contains "it names the library" "$work/out" "cannot load the CPU emulator library libunicorn.so.2:"
    contains "and its package" "$work/out" "(Debian package libunicorn2)"
else
    echo "skipped: run without the emulator library (as root only)"
fi

finish
