#include "drive/target.h"

#include "drive/storage_map.h"
#include "host/program_folder.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace drive {

namespace {

using host::groupedNumber;
using host::quoted;
using selffile::formatName;

// What kind of file it is, for a refusal.
const char* kindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither a block device nor a regular file";
}

// The refusal for an open that failed with `error` (an errno value), in the user's terms.
host::Error openRefusal(const std::string& path, Access access, bool blockDevice, const host::Descriptor& located,
                        int error) {
    const std::string name = quoted(path);
    const char* use = access == Access::Write ? "write" : "read";
    switch (error) {
    case EROFS:
        return {name + " is read-only: the diskette is write-protected; move its write-protect tab (or uncover its "
                       "notch) or use another diskette",
                error};
    case EACCES:
    case EPERM:
        return {"you lack the right to " + std::string(use) + " " + name + " (" + std::strerror(error) +
                    "); use an account that has it, such as root",
                error};
    case ETXTBSY: return {name + " is a program that is running; the kernel lets nothing write it", error};
    case ENOMEDIUM:
    case ENXIO:
        // Only for a block device do these two codes mean a missing medium; for a regular file
        // they go on to the general message at the end.
        if (blockDevice) return {"there is no diskette in " + name + " (or the drive is not ready)", error};
        break;
    case EBUSY: {
        // Another holder of the device: say which, as far as this mount namespace shows it.
        const host::Result<struct stat> status = located.status();
        // st_rdev is the number of the device that the node stands for; st_dev would be that of
        // the file system holding the node. If the status cannot be had, the holder stays empty
        // and the general wording below is used.
        const std::string holder = status ? deviceUseText(status->st_rdev) : "";
        if (!holder.empty()) return {name + " is " + holder + "; " + useAdvice(holder) + " first", error};
        return {name + " is in use: mounted in another mount namespace, or opened exclusively by another "
                       "program; unmount or end it first",
                error};
    }
    default: break;
    }
    return {"cannot open " + name + (access == Access::Write ? " for writing: " : ": ") + std::strerror(error), error};
}

// st_size gives the length of a regular file only; for a block device it is 0 on Linux, so the
// kernel is asked for the device's size in bytes.
host::Result<uint64_t> sizeOf(const host::Descriptor& descriptor, const struct stat& status) {
    if (S_ISREG(status.st_mode)) return static_cast<uint64_t>(status.st_size);
    uint64_t bytes = 0;
    if (::ioctl(descriptor.get(), BLKGETSIZE64, &bytes) != 0) return host::lastSystemError();
    return bytes;
}

// A loop device without a file reports a size of 0, and ENXIO for its status.
bool isDetachedLoop(const host::Descriptor& descriptor) {
    loop_info64 status{};
    // errno is looked at only after the call has failed, since a successful call need not reset
    // it.
    return ::ioctl(descriptor.get(), LOOP_GET_STATUS64, &status) != 0 && errno == ENXIO;
}

// A block device whose medium is write-protected may open for writing all the same and fail only
// at the first write: the kernel's read-only flag says so beforehand.
bool readOnlyDevice(const host::Descriptor& descriptor) {
    int readOnly = 0;
    // A device that cannot answer the question counts as writable; a write to it can still fail
    // later.
    return ::ioctl(descriptor.get(), BLKROGET, &readOnly) == 0 && readOnly != 0;
}

}  // namespace

host::Result<std::string> diagnosisSelfFile(const format::DiskFormat& format) {
    // Where it lies below dos/ (a build) or share/mervok/ (an installation).
    const char* place = selffile::layoutOf(format).selfFile;
    return host::firstBesideProgram({std::string("../dos/") + place, std::string("../share/mervok/") + place});
}

host::Result<TargetSource> sourceFor(const Target& target, const std::string& sourcePath) {
    TargetSource source;
    source.path = sourcePath;
    source.chosen = sourcePath.empty();
    if (source.chosen) {
        // TRY hands an error straight back to the caller, so a target whose size fits no format is
        // refused here with formatBySize's own text, before a file is looked for.
        const format::DiskFormat* format = TRY(target.formatBySize());
        source.path = TRY(diagnosisSelfFile(*format));
        if (source.path.empty()) {
            return host::failure(std::string("the diagnosis self-file of the ") + formatName(*format) +
                                 " format is not beside this program (in ../dos/ or ../share/mervok/); give SOURCE");
        }
    }
    // A given source and a chosen one are loaded the same way; that the image suits the target is
    // not checked here but in Target::fits.
    source.image = TRY(selffile::loadSourceImage(source.path, selffile::SourceKinds::SelfFileOrRawImage));
    return source;
}

std::string chosenSourceLine(const TargetSource& source, const Target& target) {
    return std::string("Source: the ") + formatName(*source.image.format) + " diagnosis diskette " +
           quoted(source.path) + ", chosen by the size of " + quoted(target.path());
}

host::Result<Target> Target::open(const std::string& path, Access access, int extraFlags) {
    Target target;
    target.path_ = path;
    target.access_ = access;
    // O_PATH: the name is resolved, nothing is opened behind it yet.
    host::Result<host::Descriptor> located = host::Descriptor::open(path, O_PATH);
    if (!located) {
        if (located.error().systemError == ENOENT) return host::Error{quoted(path) + " does not exist", ENOENT};
        return located.error().within("cannot open " + quoted(path));
    }
    const host::Result<struct stat> named = located->status();
    if (!named) return named.error().within("cannot examine " + quoted(path));
    target.blockDevice_ = S_ISBLK(named->st_mode);
    if (!target.blockDevice_ && !S_ISREG(named->st_mode)) {
        return host::failure(quoted(path) + " is " + kindOf(named->st_mode) +
                             "; the target must be a block device or an image file");
    }

    int flags = O_NOCTTY | extraFlags;
    if (access == Access::Write) {
        // Each write reaches the medium before it returns (O_DSYNC), so that no flush waits at the
        // end; a block device is also claimed exclusively.
        flags |= O_RDWR | O_DSYNC | (target.blockDevice_ ? O_EXCL : 0);
    } else {
        flags |= O_RDONLY;
    }
    host::Result<host::Descriptor> opened =
        host::Descriptor::open("/proc/self/fd/" + std::to_string(located->get()), flags);
    if (!opened) {
        return openRefusal(path, access, target.blockDevice_, *located, opened.error().systemError);
    }
    target.descriptor_ = std::move(opened).value();
    // An image file written is locked as a PC emulator locks its images: while it is, neither an
    // emulator nor another mervok takes it (and the in-use check sees theirs).
    if (access == Access::Write && !target.blockDevice_) lockImage(target.descriptor_.get(), true);

    const host::Result<struct stat> status = target.descriptor_.status();
    if (!status) return status.error().within("cannot examine " + quoted(path));
    const host::Result<uint64_t> bytes = sizeOf(target.descriptor_, *status);
    if (!bytes) return bytes.error().within("cannot find the size of " + quoted(path));
    target.bytes_ = *bytes;
    if (target.blockDevice_) {
        if (target.bytes_ == 0 && isDetachedLoop(target.descriptor_)) {
            return host::failure(quoted(path) +
                                 " is a loop device with no file attached; attach an image file "
                                 "first (losetup " +
                                 host::printable(path) + " FILE)");
        }
        if (access == Access::Write && readOnlyDevice(target.descriptor_)) {
            return openRefusal(path, access, true, *located, EROFS);
        }
        int blockBytes = 0;
        if (::ioctl(target.descriptor_.get(), BLKSSZGET, &blockBytes) == 0 && blockBytes > 0) {
            target.logicalBlockBytes_ = unsigned(blockBytes);
        }
    }
    return target;
}

// A block device larger than any diskette is a disk: its size says more than its bytes.
bool Target::isDisk() const { return blockDevice_ && bytes_ > format::DiskFormats[format::Format144].imageBytes; }

host::Error Target::diskRefusal() const {
    return host::failure(quoted(path_) + " is a " + host::sizeText(bytes_) + " disk, not a diskette");
}

host::Result<const format::DiskFormat*> Target::formatBySize() const {
    if (const format::DiskFormat* format = selffile::formatByImageSize(bytes_)) return format;
    if (isDisk()) return diskRefusal();
    return host::failure(selffile::unknownSizeText(quoted(path_), bytes_));
}

host::Status Target::fits(const selffile::SourceImage& source) const {
    // This comes before the size check because a source that is its own target has the right size
    // and would pass it.
    TRY(checkNotInUse(descriptor_.get(), path_, access_, {{source.identity, "the source file"}}));
    const format::DiskFormat& wanted = *source.format;
    if (bytes_ == wanted.imageBytes) return {};
    if (isDisk()) return diskRefusal();
    std::string refusal = quoted(path_) + " has " + groupedNumber(bytes_) + " bytes; a " + formatName(wanted) +
                          " image needs exactly " + groupedNumber(wanted.imageBytes);
    // A diskette of another format: the diagnosis diskette of that format is at hand.
    if (const format::DiskFormat* own = selffile::formatByImageSize(bytes_)) {
        // The lookup only improves the message: if it fails or finds nothing, the refusal still
        // names the target's format but no self-file.
        const host::Result<std::string> selfFile = diagnosisSelfFile(*own);
        refusal += std::string(" (it is a ") + formatName(*own) + " diskette";
        if (selfFile && !selfFile->empty()) refusal += ": the self-file for it is " + quoted(*selfFile);
        refusal += ")";
    }
    return host::failure(refusal);
}

host::Result<fat::BootSector> Target::readBootSector() const {
    fat::BootSector boot;
    // The bytes go straight into the structure, so its layout must match the sector on the disk.
    // The offset is given explicitly as 0, the target's very start.
    const host::Status read = descriptor_.readAllAt(&boot, sizeof boot, 0);
    if (read) return boot;
    const std::string what = "cannot read the boot sector of " + quoted(path_);
    // A target shorter than the structure gets wording of its own; other errors keep the system's
    // reason behind the same opening words.
    if (read.error().systemError == host::EndedEarly) return host::failure(what + ": the target ended early");
    return read.error().within(what);
}

}  // namespace drive
