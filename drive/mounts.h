// Whether a block device, or the file behind a loop device, is in use as a mounted file system:
// by device number, from /proc/self/mountinfo, so that no name or link can hide it.
#pragma once

#include <sys/types.h>

#include <string>

namespace drive {

// The mount point of the first mount of the block device `device`, of one of its partitions, or
// empty when none is mounted.
[[nodiscard]] std::string mountPointOfDevice(dev_t device);

// The same for a regular file: the mount point of a loop device whose backing file it is.
[[nodiscard]] std::string mountPointOfFile(dev_t fileDevice, ino_t fileInode);

} // namespace drive
