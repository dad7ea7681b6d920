// The target of `mervok write` and `mervok verify`: a block device (a USB floppy drive, /dev/fd0,
// any disk of exactly the image's size) or an existing regular image file, written in place.
//
// It is opened once, and that one descriptor serves every check, the write and the read-back, so
// that no name is looked up twice. The name is first opened with O_PATH, which opens nothing
// behind it (a FIFO does not block, a device's driver is not called); only when it has proven to
// be a block device or a regular file is that very file opened for use, through /proc/self/fd.
// For writing a block device is opened exclusively (O_EXCL) and that claim lasts until the target
// is closed: while it holds, nothing can mount the device or claim it otherwise.
#pragma once

#include "drive/contents.h"
#include "drive/in_use.h"
#include "fat/boot_sector.h"
#include "format/self_file.h"
#include "host/descriptor.h"
#include "host/result.h"
#include "selffile/source_image.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace drive {

class Target {
public:
    // Opens `path`. The error (one sentence) says in the user's terms why the target is refused,
    // with what to do: it does not exist (systemError ENOENT), it is no block device or regular
    // file, it is in use, the diskette is write-protected, the user may not write it, it is a loop
    // device without a file.
    // `extraFlags` are added to the open's: O_NDELAY opens a floppy controller's drive without the
    // driver's look at the diskette (which fails on an unformatted one), for its format.
    [[nodiscard]] static host::Result<Target> open(const std::string& path, Access access, int extraFlags = 0);

    // Whether the target may receive (or be compared with) the source's image: it is not the
    // source file (also not behind loop devices), for writing nothing else uses it
    // (checkNotInUse), and it has exactly the image's size; a wrong size names the diagnosis
    // self-file of the target's own format.
    [[nodiscard]] host::Status fits(const selffile::SourceImage& source) const;

    // The format whose image is exactly the target's size, or the refusal that says what the
    // target is instead ("is a 252 GiB disk, not a diskette").
    [[nodiscard]] host::Result<const format::DiskFormat*> formatBySize() const;

    const std::string& path() const { return path_; }
    const host::Descriptor& descriptor() const { return descriptor_; }
    bool isBlockDevice() const { return blockDevice_; }
    uint64_t bytes() const { return bytes_; }
    // The device's logical block size (BLKSSZGET); 0 for an image file.
    unsigned logicalBlockBytes() const { return logicalBlockBytes_; }

    // The target's first sector, as DOS reads it to learn the diskette's layout.
    [[nodiscard]] host::Result<fat::BootSector> readBootSector() const;
    // What the target holds now.
    [[nodiscard]] host::Result<Contents> contents() const { return readContents(descriptor_, bytes_); }

private:
    Target() = default;
    bool isDisk() const;
    host::Error diskRefusal() const;

    std::string path_;
    Access access_ = Access::Read;
    host::Descriptor descriptor_;
    bool blockDevice_ = false;
    uint64_t bytes_ = 0;
    unsigned logicalBlockBytes_ = 0;
};

// The diagnosis self-file of `format` that travels with this program: in dos/ beside a build's
// bin/, or in share/mervok/ of an installation; empty when neither holds it.
[[nodiscard]] host::Result<std::string> diagnosisSelfFile(const format::DiskFormat& format);

// The image that `mervok write` or `verify` puts onto (or compares with) the target: SOURCE's at
// `sourcePath`, or, where no SOURCE was given (`sourcePath` empty), that of the diagnosis self-file
// of the format that the target's size gives; the refusal says why there is none.
struct TargetSource {
    selffile::SourceImage image;
    std::string path;     // the file the image came from
    bool chosen = false;  // by the target's size, not given
};
[[nodiscard]] host::Result<TargetSource> sourceFor(const Target& target, const std::string& sourcePath);

// "Source: the 3.5-inch 720 KB diagnosis diskette '...', chosen by the size of '...'", for a
// source that was chosen.
std::string chosenSourceLine(const TargetSource& source, const Target& target);

}  // namespace drive
