// The target of `mervok write` and `mervok verify`: a block device (a USB floppy drive, /dev/fd0,
// any disk of exactly the image's size) or an existing regular image file, written in place. It
// is opened only after the checks that no option overrides.
#pragma once

#include "fat/boot_sector.h"
#include "host/descriptor.h"
#include "host/result.h"
#include "selffile/source_image.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace drive {

enum class Access : uint8_t {
    Read,   // verify: a block device or a regular file of the image's size
    Write,  // write: also not mounted, not the source, writable (a device opened exclusively)
};

class Target {
public:
    // Checks and opens `path` for an image of `source`'s size; the error (one sentence) says why
    // the target is refused.
    [[nodiscard]] static host::Result<Target> open(const std::string& path, Access access,
                                                   const selffile::SourceImage& source);

    const std::string& path() const { return path_; }
    const host::Descriptor& descriptor() const { return descriptor_; }
    bool isBlockDevice() const { return blockDevice_; }
    // The target's first sector, as DOS reads it to learn the diskette's layout.
    [[nodiscard]] host::Result<fat::BootSector> readBootSector() const;

    // Whether another descriptor is the file this target opened.
    [[nodiscard]] bool isSameFile(const host::Descriptor& other) const;

private:
    Target() = default;

    std::string path_;
    host::Descriptor descriptor_;
    bool blockDevice_ = false;
    dev_t device_ = 0;  // of the file system holding a regular file, or the device's number
    ino_t inode_ = 0;
};

} // namespace drive
