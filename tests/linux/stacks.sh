#!/bin/sh
# The storage stacks of the Linux peer tests' machine, built by /init before the case's mervok
# calls (mervok.stack=NAME on the kernel's command line): device-mapper and md, which the host's
# kernel lacks. Every object of a stack (image file, loop device, device-mapper or md device) is
# listed, one path a line, in /scratch/objects, so that /init reports the SHA-256 of each before
# and after the calls. dmsetup and mdadm are Debian's, unpacked into /sbin with their libraries.
#
#   stacks.sh dm-md    /scratch/flat.img on /dev/loop0, under the linear device-mapper device
#                      'flat' (/dev/mapper/flat), mounted on /mnt/flat (vfat);
#                      /scratch/alias.img on /dev/loop1, under the linear device 'alias', and
#                      also on /dev/loop2, which is mounted on /mnt/alias (no device-mapper between);
#                      /scratch/held.img on /dev/loop5, under the linear device 'held', /dev/loop5
#                      held open for writing by a process (sleep);
#                      /scratch/disk.img on /dev/loop6, a disk whose partition /dev/loop6p1 is
#                      under the linear device 'part', the disk held open for writing by a process;
#                      /scratch/member0.img and member1.img on /dev/loop3 and /dev/loop4, the two
#                      halves of the RAID1 array /dev/md0
# Anything that fails is reported ("MERVOK stack-failed ...") and the case's calls then fail.
set -u
PATH=/usr/bin:/bin:/sbin
export PATH
# No udev on this machine: libdevmapper makes the /dev/mapper nodes itself, mdadm waits for none.
DM_DISABLE_UDEV=1
MDADM_NO_UDEV=1
export DM_DISABLE_UDEV MDADM_NO_UDEV
readonly Sectors=2880

failed() {
    echo "MERVOK stack-failed $*"
    exit 1
}

# step COMMAND...: the command, its output kept for the report when it fails.
step() {
    "$@" </dev/null >/scratch/step 2>&1 || failed "$* ended with $?: $(tr '\n' ' ' </scratch/step)"
}

# image NAME: a blank FAT diskette image of 1.44 MB in /scratch.
image() {
    step dd if=/dev/zero of="/scratch/$1" bs=512 count=$Sectors
    step mkdosfs -n "$(echo "$1" | cut -d. -f1)" "/scratch/$1"
    echo "/scratch/$1" >>/scratch/objects
}

case ${1:-} in
    dm-md)
        for module in loop dm-mod raid1 vfat nls_cp437 nls_ascii nls_utf8; do
            step modprobe "$module"
        done
        mkdir -p /mnt/flat /mnt/alias /run/mdadm
        : >/scratch/objects
        image flat.img
        step losetup /dev/loop0 /scratch/flat.img
        step dmsetup create flat --table "0 $Sectors linear /dev/loop0 0"
        step mount -t vfat /dev/mapper/flat /mnt/flat
        image alias.img
        step losetup /dev/loop1 /scratch/alias.img
        step dmsetup create alias --table "0 $Sectors linear /dev/loop1 0"
        step losetup /dev/loop2 /scratch/alias.img
        step mount -t vfat /dev/loop2 /mnt/alias
        image held.img
        step losetup /dev/loop5 /scratch/held.img
        step dmsetup create held --table "0 $Sectors linear /dev/loop5 0"
        # A process that holds the slave open for writing (not through the device-mapper device).
        sleep 3600 3<>/dev/loop5 &
        # A disk with one partition (an MBR of one entry: sectors 64 to 2943), under the linear
        # device 'part' through its partition, the disk held open for writing by a process.
        step dd if=/dev/zero of=/scratch/disk.img bs=512 count=$((Sectors + 64))
        printf '\000\000\000\000\006\000\000\000\100\000\000\000\100\013\000\000' |
            dd of=/scratch/disk.img bs=1 seek=446 conv=notrunc 2>/dev/null
        printf '\125\252' | dd of=/scratch/disk.img bs=1 seek=510 conv=notrunc 2>/dev/null
        echo /scratch/disk.img >>/scratch/objects
        step losetup -P /dev/loop6 /scratch/disk.img
        [ -b /dev/loop6p1 ] || failed "/dev/loop6 has no partition /dev/loop6p1"
        step dmsetup create part --table "0 $Sectors linear /dev/loop6p1 0"
        sleep 3600 3<>/dev/loop6 &
        # The halves of a mirror hold the same bytes, or reading the array would depend on the
        # half it reads from.
        image member0.img
        step cp /scratch/member0.img /scratch/member1.img
        echo /scratch/member1.img >>/scratch/objects
        step losetup /dev/loop3 /scratch/member0.img
        step losetup /dev/loop4 /scratch/member1.img
        # Clean from the start: no resync writes the members while they are compared.
        step mdadm --create /dev/md0 --run --level=1 --raid-devices=2 --metadata=1.0 --assume-clean \
            /dev/loop3 /dev/loop4
        # Once idle, md writes its superblocks once more (clean), and vfat marks its mounted file
        # systems: the bytes are taken after that.
        sleep 1
        sync
        printf '%s\n' /dev/loop0 /dev/mapper/flat /dev/loop1 /dev/mapper/alias /dev/loop2 /dev/loop5 \
            /dev/mapper/held /dev/loop6 /dev/loop6p1 /dev/mapper/part /dev/loop3 /dev/loop4 /dev/md0 >>/scratch/objects
        ;;
    *)
        failed "no stack ${1:-}"
        ;;
esac
