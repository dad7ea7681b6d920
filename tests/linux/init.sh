#!/bin/sh
# The first process of the test machine (busybox sh): mounts the kernel's file systems, loads the
# floppy and USB storage drivers, waits for the case's device and runs the case's mervok calls.
# The kernel's command line names them (as /proc/cmdline shows it):
#   mervok.case=NAME            reported back, so that a report cannot be taken for another's
#   mervok.device=PATH          waited for (at most DeviceSeconds), hashed after the calls
#   mervok.call=ARG,ARG,...     one mervok call, its arguments separated by commas; repeated;
#                               term@SECONDS,ARG,... sends it SIGTERM after SECONDS
#   mervok.stack=NAME           /stacks.sh NAME builds a storage stack first (device-mapper, md);
#                               each object that it lists is reported with its SHA-256 before and
#                               after the calls
# Each image file that the calls made in /scratch is reported with its SHA-256.
# Each call's exit status comes with its seconds (the kernel's uptime before and after).
# Every line of the report on the console starts with "MERVOK " (kernel messages never do); a
# call's standard output and standard error travel in base64, so that any byte arrives as it was.
# The machine then powers off, whatever happened.
PATH=/usr/bin:/bin
export PATH
# Anywhere but as the test machine's first process it would mount over this machine's /proc and
# /dev and power it off.
if [ "$$" -ne 1 ]; then
    echo "init.sh: the first process of the Linux peer tests' machine; it runs only there, as /init" >&2
    exit 2
fi
readonly DeviceSeconds=15

report() {
    echo "MERVOK $*"
}

# report_file CALL KIND FILE: the file's bytes as base64 lines.
report_file() {
    base64 "$3" | while read -r line; do report "$2 $1 $line"; done
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

case_name=
device=
stack=
set --
for word in $(cat /proc/cmdline); do
    case $word in
        mervok.case=*) case_name=${word#mervok.case=} ;;
        mervok.device=*) device=${word#mervok.device=} ;;
        mervok.call=*) set -- "$@" "${word#mervok.call=}" ;;
        mervok.stack=*) stack=${word#mervok.stack=} ;;
    esac
done
report "begin $case_name"

for module in floppy xhci-pci usb-storage sd_mod; do
    modprobe "$module" 2>/scratch/modprobe || report "module $module failed: $(cat /scratch/modprobe)"
done
waited=0
while [ ! -b "$device" ] && [ "$waited" -lt $((DeviceSeconds * 10)) ]; do
    usleep 100000
    waited=$((waited + 1))
done
if [ -b "$device" ]; then
    report "device $device $(blockdev --getsize64 "$device") bytes after $((waited / 10)).$((waited % 10)) s"
    # report_objects WHEN: the SHA-256 of every object of the stack, past the buffer cache.
    report_objects() {
        { [ -n "$stack" ] && [ -f /scratch/objects ]; } || return 0
        while read -r object; do
            [ -b "$object" ] && blockdev --flushbufs "$object"
            report "object $1 $object $(sha256sum "$object" | cut -d' ' -f1)"
        done </scratch/objects
    }
    if [ -n "$stack" ]; then
        sh /stacks.sh "$stack" && report "stack $stack built"
    fi
    report_objects before
    number=0
    for call in "$@"; do
        number=$((number + 1))
        # "term@SECONDS," in front: SIGTERM is sent to the call after that many seconds.
        signal_after=
        case $call in
            term@*) signal_after=${call%%,*}; signal_after=${signal_after#term@}; call=${call#*,} ;;
        esac
        # The commas become separate words: no argument of a case holds a space or a comma.
        arguments=$(echo "$call" | tr ',' ' ')
        report "call $number mervok $arguments"
        began=$(cut -d' ' -f1 /proc/uptime)
        # shellcheck disable=SC2086
        mervok $arguments </dev/null >/scratch/stdout 2>/scratch/stderr &
        pid=$!
        if [ -n "$signal_after" ]; then
            sleep "$signal_after"
            kill -TERM "$pid"
        fi
        wait "$pid"
        status=$?
        report "status $number $status in $(awk "BEGIN { print $(cut -d' ' -f1 /proc/uptime) - $began }") s"
        report_file "$number" stdout /scratch/stdout
        report_file "$number" stderr /scratch/stderr
    done
    report_objects after
    # The images that the calls made (mervok extract -o /scratch/NAME.img).
    for made in /scratch/*.img; do
        [ -f "$made" ] && report "file $(basename "$made") $(sha256sum "$made" | cut -d' ' -f1)"
    done
    # Past the buffer cache: the hash is of what the driver reads from the device now.
    blockdev --flushbufs "$device"
    report "sha256 $(sha256sum "$device" | cut -d' ' -f1)"
else
    report "device $device missing after $DeviceSeconds s"
fi
report "end $case_name"
poweroff -f
