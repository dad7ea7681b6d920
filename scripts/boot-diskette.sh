#!/usr/bin/env bash
# Boots a diskette image in QEMU and shows the diagnosis report that arrives on the serial port
# COM1. Without a display (or with --headless) QEMU runs without a window and is ended once the
# report's end line has arrived, or after the time bound, and a PC that resets ends QEMU; with a
# display its window opens and QEMU runs until the window is closed.
#
#   scripts/boot-diskette.sh [OPTIONS] IMAGE [-- QEMU_OPTIONS...]
#
#   --headless          no window, even where a display is there
#   --seconds N         the time bound for the whole report (default 30)
#   --screenshot FILE   when the report is complete, the screen as a PNG picture (needs python3)
#   --help              this text
#
# QEMU_OPTIONS make up the PC: for example -cpu 486 -m 4, or a second diskette drive with
# -drive if=floppy,index=1,format=raw,file=B.IMG. Without them the PC has QEMU's defaults.
# Exit status: 0 when the whole report arrived (or the window was closed), 1 when it did not
# arrive within the time bound (the PC's screen is shown then) or QEMU failed, 2 for a wrong
# command line.
set -euo pipefail

readonly EndLine="Einde van het DIAGNOSE-rapport."
here=$(cd "$(dirname "$0")" && pwd)

usage() { sed -n '2,19s/^# \{0,1\}//p' "$0"; }

headless=false
seconds=30
screenshot=
image=
while [ $# -gt 0 ]; do
    case $1 in
        --help|-h) usage; exit 0 ;;
        --headless) headless=true ;;
        --seconds)
            [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "boot-diskette.sh: --seconds needs a whole number of seconds" >&2; exit 2; }
            seconds=$2; shift ;;
        --screenshot)
            [ $# -ge 2 ] || { echo "boot-diskette.sh: --screenshot needs a file name" >&2; exit 2; }
            screenshot=$2; shift ;;
        --) shift; break ;;
        -*) echo "boot-diskette.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
        *)
            [ -z "$image" ] || { echo "boot-diskette.sh: one image only (see --help)" >&2; exit 2; }
            image=$1 ;;
    esac
    shift
done
if [ -z "$image" ]; then
    usage >&2
    exit 2
fi
if [ ! -f "$image" ] || [ ! -r "$image" ]; then
    echo "boot-diskette.sh: cannot read the image '$image'" >&2
    exit 1
fi

# /usr/bin/qemu-system-i386 is a shell wrapper on Debian: the binary itself, so that ending the
# process ends QEMU.
qemu=/usr/libexec/qemu-system-i386
[ -x "$qemu" ] || qemu=$(command -v qemu-system-i386 || true)
if [ -z "$qemu" ]; then
    echo "boot-diskette.sh: QEMU not found: install the Debian package qemu-system-x86" \
         "(scripts/install-dependencies.sh installs it)" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then headless=true; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mervok-boot.XXXXXX")
case $work in
    *[,\"]*) rm -rf "$work"; echo "boot-diskette.sh: QEMU cannot take the folder '$work' (a comma or a quote in TMPDIR)" >&2; exit 1 ;;
esac
qemu_pid=
finish() {
    if [ -n "$qemu_pid" ]; then
        kill "$qemu_pid" 2>/dev/null || true
        wait "$qemu_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT
mkfifo "$work/serial" "$work/monitor.in" "$work/monitor.out"

# Headless, a PC that resets ends QEMU (-no-reboot): the report does not start again unseen.
display=(-display none -no-reboot)
$headless || display=()
# The image is only read: the diagnosis writes nothing, and a booted diskette stays as it was.
"$qemu" "${display[@]}" -boot a -monitor "pipe:$work/monitor" -serial "file:$work/serial" \
    -drive "if=floppy,index=0,format=raw,readonly=on,file=${image//,/,,}" "$@" </dev/null 2>"$work/qemu.log" &
qemu_pid=$!
# Both FIFOs are opened for reading and writing, so that no open waits for QEMU, which may fail
# before it opens them.
exec 3<>"$work/serial"
exec 4<>"$work/monitor.out"   # QEMU's monitor answers, read by nobody but kept from blocking it

complete=false
deadline=$((SECONDS + seconds))
line=
while :; do
    # First in every pass: a PC that sends line after line, but never the end line, is stopped
    # by the time bound all the same.
    if $headless && [ "$SECONDS" -ge "$deadline" ]; then break; fi
    if IFS= read -r -t 1 part <&3; then
        line=${line}${part}
        line=${line%$'\r'}
        printf '%s\n' "$line"
        if [ "$line" = "$EndLine" ]; then complete=true; break; fi
        line=
        continue
    fi
    line=${line}${part}        # a line not yet ended
    kill -0 "$qemu_pid" 2>/dev/null || break
done

if $complete && [ -n "$screenshot" ]; then
    sleep 0.5  # the screen's last lines, after the serial port's
    echo "screendump $work/screen.ppm" > "$work/monitor.in"
    # The picture is complete once its size stops changing.
    size=0
    for _ in $(seq 50); do
        sleep 0.1
        now=$(stat -c %s "$work/screen.ppm" 2>/dev/null || echo 0)
        [ "$now" -gt 0 ] && [ "$now" -eq "$size" ] && break
        size=$now
    done
    if ! python3 "$here/ppm_to_png.py" "$work/screen.ppm" "$screenshot"; then
        echo "boot-diskette.sh: the screenshot '$screenshot' was not made" >&2
        exit 1
    fi
fi

# What the PC's text screen shows (video memory at B8000h, read through QEMU's monitor), as
# UTF-8 lines on standard error: why a report did not come.
show_screen() {
    command -v python3 >/dev/null || return 0
    echo "pmemsave 0xb8000 4000 \"$work/screen.bin\"" > "$work/monitor.in"
    for _ in $(seq 20); do
        [ "$(stat -c %s "$work/screen.bin" 2>/dev/null || echo 0)" -eq 4000 ] && break
        sleep 0.1
    done
    [ -s "$work/screen.bin" ] || return 0
    echo "The screen shows:" >&2
    python3 "$here/screen_text.py" "$work/screen.bin" | sed 's/^/  /' >&2
}

if ! $headless; then
    $complete && echo "(The report is complete. Close QEMU's window to end.)"
    status=0
    wait "$qemu_pid" || status=$?
    qemu_pid=
    if [ "$status" -ne 0 ]; then
        echo "boot-diskette.sh: QEMU failed (exit status $status); --headless needs no window" >&2
        sed 's/^/  /' "$work/qemu.log" >&2
        exit 1
    fi
    exit 0
fi
if ! $complete; then
    if kill -0 "$qemu_pid" 2>/dev/null; then
        echo "boot-diskette.sh: no complete report from '$image' within $seconds seconds" >&2
        show_screen
    else
        echo "boot-diskette.sh: QEMU ended before the report was complete" >&2
        sed 's/^/  /' "$work/qemu.log" >&2
    fi
    exit 1
fi
