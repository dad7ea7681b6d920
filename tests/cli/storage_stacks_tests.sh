#!/usr/bin/env bash
# Storage stacks: every command that writes a file or device, tried on every object of a stack
# that something uses, as root. Each row builds its stack (loop devices, partitions made with
# addpart, loop devices at an offset, an overlay, a file that the kernel mounts itself, another
# mount namespace, processes that hold or map a file, QEMU with its image lock, a running mervok
# run); then write, format, run (drive image and trace file), boot --writable, boot --screenshot,
# extract -o and pack -o are each tried on each object, which must be refused with every byte of
# every object unchanged. Then: write asks again after the y/N question, the source and the program
# are never written through an overlay, and the image lock that write and run take keeps QEMU
# out. Where the kernel lacks a feature the row is skipped with a line that says why; with
# CI=true that fails.
#   storage_stacks_tests.sh MERVOK SELF-FILE PROGRAMS
#     PROGRAMS: the folder of the assembled test programs (disk_write.bin, runaway.bin)
set -u
source "$(dirname "$0")/../support/checks.sh"
source "$(dirname "$0")/../support/mz_executable.sh"
usage_unless 3 "$@"
mervok=$1
self=$2
programs=$3

if [ "$(id -u)" -ne 0 ] || ! losetup -f >/dev/null 2>&1; then
    echo "skipped: the storage stacks need root and loop devices"
    [ "${CI:-}" == true ] && exit 1
    exit 77
fi

work=$(mktemp -d)
devices=()
mounted=()
helpers=()
partitions=()
cleanup() {
    local index
    for index in "${helpers[@]}"; do kill "$index" 2>/dev/null; wait "$index" 2>/dev/null; done
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do umount "${mounted[index]}" 2>/dev/null; done
    # (A partition mounted in a namespace that just ended may stay busy a moment: detaching its
    # disk removes it all the same.)
    for index in "${partitions[@]}"; do delpart ${index% *} ${index#* } 2>/dev/null; done
    for ((index = ${#devices[@]} - 1; index >= 0; index--)); do losetup -d "${devices[index]}"; done
    # An overlay stays busy while a loop device holds one of its files.
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        ! mountpoint -q "${mounted[index]}" || umount "${mounted[index]}" 2>/dev/null ||
            { sleep 1; umount "${mounted[index]}" 2>/dev/null; } || umount -l "${mounted[index]}"
    done
    rm -rf "$work"
}
trap cleanup EXIT

skip() {  # REASON
    echo "skipped: $1"
    if [ "${CI:-}" == true ]; then
        echo "FAIL: CI needs it: $1"
        failures=$((failures + 1))
    fi
}

attach() {  # FILE [LOSETUP-OPTIONS...]: sets `loop`
    loop=$(losetup -f --show "${@:2}" "$1") || { echo "FAIL: losetup $*"; exit 1; }
    devices+=("$loop")
}
mount_at() {  # DEVICE-OR-OPTIONS... FOLDER
    mkdir -p "${@: -1}"
    mount "$@" || { echo "FAIL: mount $*"; exit 1; }
    mounted+=("${@: -1}")
}
# Each ext2 file system is made whole at once (no inode tables left for the kernel to fill in
# after the mount, which would change the bytes under the test).
ext2_image() {  # FILE [BYTES]
    truncate -s "${2:-737280}" "$1"
    mkfs.ext2 -q -F -E lazy_itable_init=0 "$1" >/dev/null 2>&1
}
# A waiting helper in the background, remembered for the cleanup; `helper` is its process id.
start() {  # COMMAND...
    "$@" &
    helper=$!
    helpers+=("$helper")
}
quiet() { exec "$@" 2>/dev/null; }
silent() { exec "$@" >/dev/null 2>&1; }
# Waits up to 5 s for FILE to appear.
await() {
    for _ in $(seq 50); do [ -e "$1" ] && return 0; sleep 0.1; done
    echo "FAIL: $1 did not appear"
    failures=$((failures + 1))
    return 1
}

# Waits (up to 10 s) until an image lock is held on FILE (/proc/locks names the inode), and then
# a second more: the program that takes the lock checks FILE after it, and ends at once when it
# refuses it (its lock goes with it).
await_locked() {
    local inode
    inode=$(stat -c %i "$1")
    for _ in $(seq 100); do
        if grep -qE ":$inode [0-9]" /proc/locks; then
            sleep 1
            grep -qE ":$inode [0-9]" /proc/locks && return 0
        fi
        sleep 0.1
    done
    echo "FAIL: no image lock appeared on $1"
    failures=$((failures + 1))
    return 1
}

for name in disk_write runaway; do mz_executable "$programs/$name.bin" "$work/$name.exe"; done
"$mervok" extract "$self" -o "$work/carried.img" >/dev/null || exit 1
cp "$work/carried.img" "$work/diskette.img"

# The bytes of an object, as a reader of it sees them (taken after a sync, so that the mounts
# of the stack have written what they hold).
bytes_of() {
    sha256sum <"$1"
}

# Every writing command on OBJECT; each must fail, naming the user where TEXT is given.
try_every_writer() {  # ROW OBJECT TEXT
    local row=$1 object=$2 text=$3 status
    "$mervok" write --force --yes "$self" "$object" >"$work/out" 2>"$work/err" </dev/null
    check "$row: write $object refused" 1 "$?"
    [ -n "$text" ] && contains "$row: write names the user of $object" "$work/err" "$text"
    "$mervok" format --yes "$object" 720 >"$work/out" 2>"$work/err" </dev/null
    check "$row: format $object refused" 1 "$?"
    [ -n "$text" ] && contains "$row: format names the user of $object" "$work/err" "$text"
    "$mervok" run --drive-a "$object" "$work/disk_write.exe" >"$work/out" 2>"$work/err" </dev/null
    check "$row: run --drive-a $object refused" 2 "$?"
    # run takes image files of a diskette's size only: others are refused as such.
    if [ -n "$text" ] && [ -f "$object" ] && [ "$(stat -c %s "$object")" -eq 737280 ]; then
        contains "$row: run names the user of $object" "$work/err" "$text"
    fi
    "$mervok" run --trace "$object" "$work/disk_write.exe" >"$work/out" 2>"$work/err" </dev/null
    check "$row: run --trace $object refused" 2 "$?"
    "$mervok" boot --writable --seconds 2 "$object" >"$work/out" 2>"$work/err" </dev/null
    check "$row: boot --writable $object refused" 1 "$?"
    lacks "$row: boot --writable $object boots nothing" "$work/err" "QEMU"
    # A screenshot's name ends in .png: a link of that name leads to the object.
    ln -sfn "$object" "$work/screen.png"
    "$mervok" boot --seconds 2 --screenshot "$work/screen.png" "$work/diskette.img" >"$work/out" 2>"$work/err" </dev/null
    check "$row: boot --screenshot $object refused" 1 "$?"
    [ -n "$text" ] && [ -f "$object" ] && contains "$row: boot --screenshot names the user of $object" "$work/err" "$text"
    lacks "$row: boot --screenshot $object boots nothing" "$work/err" "QEMU"
    "$mervok" extract "$self" -o "$object" >"$work/out" 2>"$work/err" </dev/null
    check "$row: extract -o $object refused" 1 "$?"
    "$mervok" pack "$work/carried.img" -o "$object" >"$work/out" 2>"$work/err" </dev/null
    check "$row: pack -o $object refused" 1 "$?"
}

# The commands that only read: refused, naming the writer, while something may write OBJECT.
readers_refused() {  # ROW OBJECT TEXT
    local command
    for command in verify inspect pack; do
        case $command in
        verify) "$mervok" verify "$self" "$2" >"$work/out" 2>"$work/err" </dev/null ;;
        inspect) "$mervok" inspect "$2" >"$work/out" 2>"$work/err" </dev/null ;;
        pack) "$mervok" pack "$2" -o "$work/packed.exe" >"$work/out" 2>"$work/err" </dev/null ;;
        esac
        check "$1: $command refused" 1 "$?"
        contains "$1: $command names the writer" "$work/err" "$3"
    done
    [ ! -e "$work/packed.exe" ] || { echo "FAIL: $1: pack wrote its output"; failures=$((failures + 1)); }
}

# ROW OBJECT TEXT [OBJECT TEXT ...]: every writer on every object, then every object's bytes
# compared with what they were before.
row() {
    local name=$1 index
    shift
    local objects=() texts=() before=()
    while [ $# -ge 2 ]; do objects+=("$1"); texts+=("$2"); shift 2; done
    sync
    for index in "${!objects[@]}"; do before+=("$(bytes_of "${objects[index]}")"); done
    for index in "${!objects[@]}"; do try_every_writer "$name" "${objects[index]}" "${texts[index]}"; done
    sync
    for index in "${!objects[@]}"; do
        check "$name: ${objects[index]} unchanged" "${before[index]}" "$(bytes_of "${objects[index]}")"
    done
}

# A second loop device on the file under a mounted loop device.
ext2_image "$work/two.img"
attach "$work/two.img"
first=$loop
mount_at "$first" "$work/two"
attach "$work/two.img"
second=$loop
row "two loop devices on one file" \
    "$work/two.img" "mounted on $work/two" \
    "$first" "" \
    "$second" "mounted on $work/two through $first"

# Partitions made with addpart (the kernel parses no partition table of a loop device here).
partition() {  # DISK: sets `part`, its partition 1 from sector 64, 1,440 sectors
    part=""
    addpart "$1" 1 64 1440 2>/dev/null && [ -b "${1}p1" ] || return 1
    partitions+=("$1 1")
    part=${1}p1
}
truncate -s $((32768 + 737280)) "$work/alias.img"
attach "$work/alias.img"
disk=$loop
if partition "$disk"; then
    mkfs.ext2 -q -F -E lazy_itable_init=0 "$part" >/dev/null 2>&1
    mount_at "$part" "$work/alias"
    attach "$work/alias.img" --offset 32768 --sizelimit 737280
    row "a loop device at an offset over a file whose partition is mounted" \
        "$work/alias.img" "mounted on $work/alias" \
        "$disk" "" \
        "$part" "" \
        "$loop" "mounted on $work/alias through $part"
    readers_refused "a loop device at an offset over a mounted partition" "$loop" \
        "is mounted read-write on $work/alias through $part"

    truncate -s $((32768 + 737280)) "$work/under.img"
    attach "$work/under.img"
    disk=$loop
    partition "$disk"
    attach "$disk" --offset 32768 --sizelimit 737280
    mkfs.ext2 -q -F -E lazy_itable_init=0 "$loop" >/dev/null 2>&1
    mount_at "$loop" "$work/under"
    row "a partition of a loop disk whose loop device backs another, mounted, loop at an offset" \
        "$work/under.img" "mounted on $work/under" \
        "$disk" "" \
        "$part" "mounted on $work/under through $loop" \
        "$loop" ""
else
    skip "this kernel makes no partitions of a loop device (addpart): the partition rows are not tried"
fi

# An overlay: a loop device attached through the merged path (the kernel copies the file up).
overlay() {  # NAME FILE: the overlay $work/NAME/merged over lower/FILE
    mkdir -p "$work/$1/lower" "$work/$1/upper" "$work/$1/work" "$work/$1/merged"
    mount -t overlay overlay -o "lowerdir=$work/$1/lower,upperdir=$work/$1/upper,workdir=$work/$1/work" \
        "$work/$1/merged" 2>/dev/null || return 1
    mounted+=("$work/$1/merged")
}
if overlay layers x; then
    ext2_image "$work/layers/lower/u.img"
    umount "$work/layers/merged" && unset 'mounted[-1]'
    overlay layers x
    attach "$work/layers/merged/u.img"
    mount_at "$loop" "$work/layers/mnt"
    row "an overlay: a loop device through the merged path, mounted" \
        "$work/layers/merged/u.img" "mounted on $work/layers/mnt" \
        "$work/layers/upper/u.img" "(the upper file of 'u.img' in the overlay mounted on $work/layers/merged) is in use: mounted on $work/layers/mnt through $loop" \
        "$work/layers/lower/u.img" "(the lower file of 'u.img' in the overlay mounted on $work/layers/merged)" \
        "$loop" ""

    # The self-file's upper copy as SOURCE, its loop device through the merged path as TARGET.
    cp "$self" "$work/layers/lower/self.exe"
    attach "$work/layers/merged/self.exe" --sizelimit 737280
    before=$(sha256sum <"$work/layers/upper/self.exe")
    "$mervok" write --force --yes "$work/layers/upper/self.exe" "$loop" >/dev/null 2>"$work/err" </dev/null
    check "the source's upper copy behind a loop device through the merged path: refused" 1 "$?"
    contains "the refusal names the source" "$work/err" "the source file itself"
    check "the self-file keeps its bytes, trailer and all" "$before" "$(sha256sum <"$work/layers/upper/self.exe")"
    # The program of run, copied up, as a drive image through the merged path (a program of a
    # diskette's size: the drive takes nothing else).
    cp "$work/runaway.exe" "$work/layers/lower/program.exe"
    truncate -s 737280 "$work/layers/lower/program.exe"
    : >>"$work/layers/merged/program.exe"
    before=$(sha256sum <"$work/layers/upper/program.exe")
    "$mervok" run --drive-a "$work/layers/merged/program.exe" "$work/layers/upper/program.exe" >/dev/null \
        2>"$work/err" </dev/null
    check "the program's upper copy as the drive image through the merged path: refused" 2 "$?"
    contains "the refusal names the program" "$work/err" "the DOS program itself"
    check "the program keeps its bytes" "$before" "$(sha256sum <"$work/layers/upper/program.exe")"

    # A read-only overlay of two lower layers, the upper one with a ':' in its name (escaped in
    # lowerdir=): the merged file is the topmost lower copy, and the copy below it counts too.
    mkdir -p "$work/lowers/top:most" "$work/lowers/below" "$work/lowers/merged"
    ext2_image "$work/lowers/top:most/u.img"
    cp "$work/lowers/top:most/u.img" "$work/lowers/below/u.img"
    if mount -t overlay overlay -o "lowerdir=$work/lowers/top\\:most:$work/lowers/below" "$work/lowers/merged"; then
        mounted+=("$work/lowers/merged")
        attach "$work/lowers/merged/u.img" -r
        mount_at -o ro "$loop" "$work/lowers/mnt"
        row "a read-only overlay of two lower layers" \
            "$work/lowers/top:most/u.img" "(the lower file of 'u.img' in the overlay mounted on $work/lowers/merged) is in use: mounted on $work/lowers/mnt through $loop" \
            "$work/lowers/below/u.img" "(the lower file of 'u.img' in the overlay mounted on $work/lowers/merged) is in use: mounted on $work/lowers/mnt through $loop"
    else
        echo "FAIL: cannot mount an overlay of two lower layers"
        failures=$((failures + 1))
    fi
else
    skip "this kernel has no overlayfs: the overlay rows are not tried"
fi

# A file that the kernel mounts itself, without a loop device (erofs on a regular file, by
# mount(2): mount(8) would attach a loop device).
mkdir -p "$work/tree" "$work/erofs"
echo data >"$work/tree/file"
if mkfs.erofs --quiet "$work/erofs.img" "$work/tree" >/dev/null 2>&1 && truncate -s 737280 "$work/erofs.img" &&
    python3 -c 'import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
sys.exit(0 if libc.mount(sys.argv[1].encode(), sys.argv[2].encode(), b"erofs", 1, None) == 0 else 1)' \
        "$work/erofs.img" "$work/erofs" 2>/dev/null; then
    mounted+=("$work/erofs")
    row "a file-backed erofs mount" \
        "$work/erofs.img" "mounted on $work/erofs: the kernel reads its erofs file system from the file '$work/erofs.img' itself"
else
    skip "this kernel mounts no erofs from a regular file (or mkfs.erofs is missing): that row is not tried"
fi

# A loop device mounted in another mount namespace only.
ext2_image "$work/spaces.img"
attach "$work/spaces.img"
mkdir "$work/spaces"
start unshare -m --propagation private sh -c 'mount "$1" "$2" && touch "$3" && exec sleep 120' \
    - "$loop" "$work/spaces" "$work/spaces.ready"
await "$work/spaces.ready" &&
    row "a loop device mounted in another mount namespace" \
        "$work/spaces.img" "is the backing file of loop device $loop" \
        "$loop" "is in use: mounted"
# The same behind a partition: the map reads that namespace's mounts.
if [ -n "${part:-}" ]; then
    truncate -s $((32768 + 737280)) "$work/far.img"
    attach "$work/far.img"
    disk=$loop
    partition "$disk"
    mkfs.ext2 -q -F -E lazy_itable_init=0 "$part" >/dev/null 2>&1
    mkdir "$work/far"
    start unshare -m --propagation private sh -c 'mount "$1" "$2" && touch "$3" && exec sleep 120' \
        - "$part" "$work/far" "$work/far.ready"
    attach "$work/far.img" --offset 32768 --sizelimit 737280
    await "$work/far.ready" &&
        row "an offset alias of a partition mounted in another mount namespace" \
            "$loop" "mounted on $work/far through $part in the mount namespace of process $helper"
fi

# Other processes: a file and a loop device held open for writing, a file mapped shared and
# writable (the descriptor closed), a running mervok run.
hold() {  # PATH READY: opens PATH for writing and waits
    exec python3 -c 'import os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
open(sys.argv[2], "w").close()
time.sleep(120)' "$1" "$2"
}
map_shared() {  # PATH READY: maps PATH shared and writable, closes it and waits
    exec python3 -c 'import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
fd = os.open(sys.argv[1], os.O_RDWR)
if libc.mmap(None, 4096, 3, 1, fd, 0) in (None, ctypes.c_void_p(-1).value): sys.exit(1)
os.close(fd)
open(sys.argv[2], "w").close()
time.sleep(120)' "$1" "$2"
}
cp "$work/carried.img" "$work/held.img"
start hold "$work/held.img" "$work/held.ready"
await "$work/held.ready" && row "a file held open for writing" "$work/held.img" "held open for writing by python3" &&
    readers_refused "a file held open for writing" "$work/held.img" "is held open for writing by python3"
cp "$work/carried.img" "$work/node.img"
attach "$work/node.img"
start hold "$loop" "$work/node.ready"
await "$work/node.ready" &&
    row "a loop device held open for writing" "$work/node.img" "" "$loop" "held open for writing by python3"
cp "$work/carried.img" "$work/mapped.img"
start map_shared "$work/mapped.img" "$work/mapped.ready"
await "$work/mapped.ready" && row "a file mapped shared and writable" "$work/mapped.img" "mapped shared and writable by python3"
cp "$work/carried.img" "$work/running.img"
start "$mervok" run --max-instructions 100000000000 --drive-a "$work/running.img" "$work/runaway.exe"
await_locked "$work/running.img"
# (The machine runs in a child process of the command: that one holds the image.)
row "an image of a running mervok run" "$work/running.img" "held open for writing by mervok, process"

# QEMU holding an image read-write, and read-only (then only its image lock shows).
qemu=$(command -v qemu-system-i386 || echo /usr/libexec/qemu-system-i386)
if [ -x "$qemu" ]; then
    cp "$work/carried.img" "$work/qemu.img"
    start quiet "$qemu" -display none -S -nodefaults -drive "if=floppy,format=raw,file=$work/qemu.img"
    sleep 1
    row "an image that QEMU holds" "$work/qemu.img" "held open for writing by qemu-system-i386, process $helper"
    kill "$helper"
    wait "$helper" 2>/dev/null
    start quiet "$qemu" -display none -S -nodefaults -drive "if=floppy,format=raw,readonly=on,file=$work/qemu.img"
    sleep 1
    row "an image that QEMU reads" "$work/qemu.img" "locked by qemu-system-i386, process $helper"
    "$mervok" inspect "$work/qemu.img" >/dev/null 2>&1
    check "inspect of an image that QEMU only reads" 0 "$?"
    "$mervok" verify "$self" "$work/qemu.img" >/dev/null 2>"$work/err"
    check "verify of an image that QEMU only reads" 0 "$?"
    kill "$helper"
    wait "$helper" 2>/dev/null
else
    skip "no QEMU: the rows of an image in QEMU are not tried"
fi

# write asks again after the y/N question: a loop device attached to the image file and mounted
# while the question waits is found when the answer is yes.
ext2_image "$work/asked.img"
python3 - "$mervok" "$self" "$work/asked.img" "$work/asked" >"$work/out" 2>&1 <<'EOF_PYTHON'
import os, pty, subprocess, sys
mervok, source, target, folder = sys.argv[1:]
pid, terminal = pty.fork()
if pid == 0:
    os.execv(mervok, [mervok, "write", "--force", source, target])
shown = b""
while b"[y/N]" not in shown:
    shown += os.read(terminal, 4096)
loop = subprocess.run(["losetup", "-f", "--show", target], capture_output=True, text=True, check=True).stdout.strip()
os.makedirs(folder, exist_ok=True)
def digest():
    subprocess.run(["sync"], check=True)
    return subprocess.run(["sha256sum", target], capture_output=True, text=True, check=True).stdout.split()[0]
try:
    subprocess.run(["mount", loop, folder], check=True)
    before = digest()  # the mount itself writes the superblock
    os.write(terminal, b"y\n")
    try:
        while True:
            more = os.read(terminal, 4096)
            if not more:
                break
            shown += more
    except OSError:
        pass
    status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    print(shown.decode(errors="replace"))
    print("unchanged" if digest() == before else "changed")
    print("exit status", status, "loop", loop)
finally:
    subprocess.run(["umount", folder])
    subprocess.run(["losetup", "-d", loop])
EOF_PYTHON
contains "the answer yes: refused all the same" "$work/out" "exit status 1 loop"
contains "the refusal names the mount made while the question waited" "$work/out" "which is mounted on $work/asked"
contains "the image asked about keeps its bytes" "$work/out" "unchanged"

# The image lock of write and run: QEMU started on the same image refuses it, read-write and
# read-only; a second mervok sees it too. (Only pwrite64 is slowed, by strace.)
if [ -x "$qemu" ]; then
    qemu_refused() {  # NAME IMAGE
        "$qemu" -display none -nodefaults -drive "if=floppy,format=raw,file=$2" -S >/dev/null 2>"$work/qemu.err" &
        local started=$!
        sleep 1
        kill "$started" 2>/dev/null
        wait "$started"
        contains "$1: QEMU refuses the image" "$work/qemu.err" 'Failed to get "write" lock'
        timeout 5 "$qemu" -display none -nodefaults -drive "if=floppy,format=raw,readonly=on,file=$2" -S \
            >/dev/null 2>"$work/qemu.err"
        contains "$1: a read-only QEMU refuses it" "$work/qemu.err" 'Failed to get shared "write" lock'
    }
    head -c 737280 /dev/urandom >"$work/locked.img"
    start silent strace -o "$work/locked.strace" -f --seccomp-bpf -e trace=pwrite64 \
        -e inject=pwrite64:delay_exit=300000 -- "$mervok" write --force "$self" "$work/locked.img"
    # Once its first chunk is written, its checks are behind it: an emulator started earlier would
    # have been a user that it refused. Its 80 chunks take 24 s: the emulators and the verify
    # below, slow to start on a busy machine, come while it writes (it is ended with the rest).
    for _ in $(seq 100); do grep -q 'pwrite64(.*, 9216, ' "$work/locked.strace" 2>/dev/null && break; sleep 0.1; done
    if kill -0 "$helper" 2>/dev/null; then
        qemu_refused "a running mervok write" "$work/locked.img"
        "$mervok" verify "$self" "$work/locked.img" >/dev/null 2>"$work/err"
        check "verify of an image that write writes: refused" 1 "$?"
        contains "verify names the writer" "$work/err" "held open for writing by mervok"
    else
        skip "strace cannot slow a write here: the image lock of mervok write is not tried"
    fi
    cp "$work/carried.img" "$work/ran.img"
    start "$mervok" run --max-instructions 100000000000 --drive-a "$work/ran.img" "$work/runaway.exe"
    await_locked "$work/ran.img"
    qemu_refused "a running mervok run" "$work/ran.img"
    # mervok boot leaves the lock to QEMU: a second boot of an image that a first one boots
    # writable fails in QEMU, and mervok write names QEMU.
    cp "$work/carried.img" "$work/booted.img"
    start quiet "$mervok" boot --writable --seconds 60 "$work/booted.img" -- -S
    await_locked "$work/booted.img"
    "$mervok" boot --seconds 5 "$work/booted.img" >/dev/null 2>"$work/err"
    check "a second boot of an image that QEMU boots writable fails" 1 "$?"
    contains "QEMU's own lock refuses it" "$work/err" 'Failed to get shared "write" lock'
    "$mervok" write --force --yes "$self" "$work/booted.img" >/dev/null 2>"$work/err" </dev/null
    check "write of an image that mervok boot boots writable: refused" 1 "$?"
    contains "write names the boot's holder" "$work/err" "held open for writing by"
fi

finish
