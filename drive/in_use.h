// The kernel's view of block devices and files: whether an opened file may be written, decided by
// the identities the kernel itself keeps (device numbers, inodes, the loop devices' backing files,
// exclusive claims), never by names, which a link, a deleted file or another mount namespace hides.
//
// One check for every host command that writes a file it did not make: `mervok write` (its target),
// `mervok verify` (only whether the target is the source) and `mervok run` (its diskette images).
#pragma once

#include "host/input_file.h"
#include "host/result.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace drive {

enum class Access : uint8_t {
    Read,   // only read: it must not be one of the caller's own files
    Write,  // written: also nothing else may use it
};

// A file that the checked one must never be (the source of `mervok write`, the program that
// `mervok run` runs), and how a refusal names it: "the source file".
struct OwnFile {
    host::FileIdentity identity;
    std::string role;
};

// Refuses the open file `descriptor` (shown as `name`), one sentence in the user's terms with what
// to do, when
//   - it is one of `ownFiles`, also behind a loop device or a chain of loop devices;
//   - for Access::Write: a loop device is backed by it (a regular file by its device and inode, a
//     block device or one of its partitions by its device number), directly or through loops on
//     loops; a block device or one of its partitions is held (sysfs holders/: device-mapper, md);
//     or a regular file refuses writes (ETXTBSY: an active swap file, probed with a write of no
//     bytes).
// A block device that will be written must have been opened with O_EXCL, and that descriptor kept
// open for as long as it is written: the kernel then refuses it (EBUSY) while it, or a partition of
// it, is mounted in any mount namespace, used as swap or claimed by another program, which no list
// of this process shows; deviceUseText() says what holds it.
//
// For a diskette image of `mervok run`: open it as the machine does (O_RDWR, or O_RDONLY for a
// write-protected drive, with O_NONBLOCK), then
//     TRY(drive::checkNotInUse(fd, path, writeProtected ? Access::Read : Access::Write,
//                              {{programIdentity, "the DOS program"}}));
//
// Beyond those lists, the storage map (drive/storage_map.h) resolves the target and every other
// user of storage to the bytes they reach, so that a target is refused whenever anything else
// reaches any of its bytes through any stack: another loop device on the same file (also at an
// offset, also under a partition), a mount in any mount namespace (also of a file that the
// kernel mounts itself), swap, device-mapper and md, another process that holds it open for
// writing or maps it shared and writable, an image lock (a PC emulator's, another mervok's), a
// layer of a mounted overlay. Own files are refused through the same stacks.
[[nodiscard]] host::Status checkNotInUse(int descriptor, const std::string& name, Access access,
                                         const std::vector<OwnFile>& ownFiles);

// For a command that replaces the file `path` with a new one (extract -o, pack -o, boot
// --screenshot): refused as checkNotInUse refuses a target when the file that the name leads to
// (through symbolic links) is in use; nothing to check when there is no such regular file yet, nor
// for '-', standard output.
[[nodiscard]] host::Status checkOutputNotInUse(const std::string& path, const std::vector<OwnFile>& ownFiles);

// checkNotBeingWritten on the regular file or block device `path`, opened for the check alone;
// nothing to check when it cannot be opened (the reader's own open then says why).
[[nodiscard]] host::Status checkPathNotBeingWritten(const std::string& path);

// The rule of the commands that only read a diskette (verify, pack, inspect): refused, naming
// the writer, when something may be writing the open file or device `descriptor` while it is
// read: a read-write mount (in any mount namespace, through any stack), another process that holds
// it open for writing or maps it shared and writable, the write byte of an image lock.
[[nodiscard]] host::Status checkNotBeingWritten(int descriptor, const std::string& name);

// What holds the block device `device` or one of its partitions, for a refusal after EBUSY:
// "mounted on /mnt", "in use as swap", "held by the md array /dev/md0 (raid1)"; empty when this
// mount namespace shows none (then it is mounted in another one, or opened exclusively by another
// program).
[[nodiscard]] std::string deviceUseText(dev_t device);

// Where this mount namespace has the block device `device`, or one of its partitions, mounted
// read-write (the mount and its file system both), or empty: a file system whose bytes may change
// while they are read. A read-only mount does not count.
[[nodiscard]] std::string readWriteMountPoint(dev_t device);

// A device that sysfs lists in holders/, in the user's terms: "the device-mapper device
// /dev/mapper/flat (dm-0)", "the md array /dev/md0 (raid1)".
[[nodiscard]] std::string holderText(const std::string& holder);

// What to do about such a use: "unmount it", "turn that swap off (swapoff)", "release it".
[[nodiscard]] std::string useAdvice(const std::string& use);

// "/dev/loop3": the kernel's name of a block device, from sysfs, or "device 7:3".
[[nodiscard]] std::string deviceName(dev_t device);

}  // namespace drive
