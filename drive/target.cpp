#include "drive/target.h"

#include "drive/mounts.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>

namespace drive {

namespace {

using host::quoted;

// What kind of file it is, for a refusal.
const char* kindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither a block device nor a regular file";
}

host::Status checkKind(const std::string& path, const struct stat& status) {
    if (S_ISBLK(status.st_mode) || S_ISREG(status.st_mode)) return {};
    return host::failure(quoted(path) + " is " + kindOf(status.st_mode) +
                         "; the target must be a block device or an image file");
}

host::Status checkNotMounted(const std::string& path, const struct stat& status) {
    const std::string point = S_ISBLK(status.st_mode) ? mountPointOfDevice(status.st_rdev)
                                                      : mountPointOfFile(status.st_dev, status.st_ino);
    if (point.empty()) return {};
    return host::failure(quoted(path) + " is mounted on " + host::printable(point) + "; unmount it first");
}

host::Status checkNotSource(const std::string& path, const struct stat& status,
                            const selffile::SourceImage& source) {
    if (status.st_dev != source.identity.device || status.st_ino != source.identity.inode) return {};
    return host::failure(quoted(path) + " is the source file itself");
}

host::Result<host::Descriptor> openFor(const std::string& path, Access access, bool blockDevice) {
    int flags = O_NOCTTY;
    if (access == Access::Write) {
        // A block device is opened exclusively: the kernel refuses while a file system holds it.
        flags |= O_RDWR | (blockDevice ? O_EXCL : 0);
    } else {
        flags |= O_RDONLY;
    }
    host::Result<host::Descriptor> opened = host::Descriptor::open(path, flags);
    if (opened) return opened;
    if (opened.error().systemError == EBUSY) {
        return host::failure(quoted(path) + " is in use (mounted or held by another program)");
    }
    return opened.error().within("cannot open " + quoted(path) + (access == Access::Write ? " for writing" : ""));
}

// A block device whose medium is write-protected opens for writing all the same and fails at
// the first write: the kernel's read-only flag says so beforehand.
bool readOnlyDevice(const host::Descriptor& descriptor) {
    int readOnly = 0;
    return ::ioctl(descriptor.get(), BLKROGET, &readOnly) == 0 && readOnly != 0;
}

host::Result<uint64_t> sizeOf(const host::Descriptor& descriptor, const struct stat& status) {
    if (S_ISREG(status.st_mode)) return static_cast<uint64_t>(status.st_size);
    uint64_t bytes = 0;
    if (::ioctl(descriptor.get(), BLKGETSIZE64, &bytes) != 0) return host::lastSystemError();
    return bytes;
}

} // namespace

bool Target::isSameFile(const host::Descriptor& other) const {
    const host::Result<struct stat> status = other.status();
    if (!status) return false;
    return blockDevice_ ? S_ISBLK(status->st_mode) && status->st_rdev == device_
                        : status->st_dev == device_ && status->st_ino == inode_;
}

host::Result<fat::BootSector> Target::readBootSector() const {
    fat::BootSector boot;
    const host::Status read = descriptor_.readAllAt(&boot, sizeof boot, 0);
    if (read) return boot;
    const std::string what = "cannot read the boot sector of " + quoted(path_);
    if (read.error().systemError == host::EndedEarly) return host::failure(what + ": the target ended early");
    return read.error().within(what);
}

host::Result<Target> Target::open(const std::string& path, Access access, const selffile::SourceImage& source) {
    Target target;
    target.path_ = path;
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) return host::systemFailure("cannot examine " + quoted(path));
    TRY(checkKind(path, named));
    if (access == Access::Write) {
        TRY(checkNotMounted(path, named));
        TRY(checkNotSource(path, named, source));
    }
    target.blockDevice_ = S_ISBLK(named.st_mode);
    target.device_ = target.blockDevice_ ? named.st_rdev : named.st_dev;
    target.inode_ = named.st_ino;

    target.descriptor_ = TRY(openFor(path, access, target.blockDevice_));
    // The name may have been pointed elsewhere between the checks and the open.
    const host::Result<struct stat> opened = target.descriptor_.status();
    if (!opened || !target.isSameFile(target.descriptor_)) {
        return host::failure(quoted(path) + " changed while it was being opened");
    }
    if (access == Access::Write && target.blockDevice_ && readOnlyDevice(target.descriptor_)) {
        return host::failure(quoted(path) + " is read-only (a write-protected diskette?); cannot open it for writing");
    }
    const host::Result<uint64_t> bytes = sizeOf(target.descriptor_, *opened);
    if (!bytes) return bytes.error().within("cannot find the size of " + quoted(path));
    if (*bytes != source.format->imageBytes) {
        return host::failure(quoted(path) + " has " + host::groupedNumber(*bytes) + " bytes; a " +
                             selffile::formatName(*source.format) + " image needs exactly " +
                             host::groupedNumber(source.format->imageBytes));
    }
    return target;
}

} // namespace drive
