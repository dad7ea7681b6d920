#include "drive/target.h"

#include "drive/mounts.h"
#include "selffile/report_text.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace drive {

namespace {

using selffile::groupedNumber;
using selffile::quoted;


// What kind of file it is, for a refusal.
const char* kindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither a block device nor a regular file";
}

bool checkKind(const std::string& path, const struct stat& status, std::string& error) {
    if (S_ISBLK(status.st_mode) || S_ISREG(status.st_mode)) return true;
    error = quoted(path) + " is " + kindOf(status.st_mode) +
            "; the target must be a block device or an image file";
    return false;
}

bool checkNotMounted(const std::string& path, const struct stat& status, std::string& error) {
    const std::string point = S_ISBLK(status.st_mode)
                                  ? mountPointOfDevice(status.st_rdev)
                                  : mountPointOfFile(status.st_dev, status.st_ino);
    if (point.empty()) return true;
    error = quoted(path) + " is mounted on " + selffile::printable(point) + "; unmount it first";
    return false;
}

bool checkNotSource(const std::string& path, const struct stat& status,
                    const selffile::SourceImage& source, std::string& error) {
    if (status.st_dev != source.identity.device || status.st_ino != source.identity.inode) {
        return true;
    }
    error = quoted(path) + " is the source file itself";
    return false;
}

int openFor(const std::string& path, Access access, bool blockDevice) {
    int flags = O_CLOEXEC | O_NOCTTY;
    if (access == Access::Write) {
        // A block device is opened exclusively: the kernel refuses while a file system holds it.
        flags |= O_RDWR | (blockDevice ? O_EXCL : 0);
    } else {
        flags |= O_RDONLY;
    }
    return ::open(path.c_str(), flags);
}

// A block device whose medium is write-protected opens for writing all the same and fails at
// the first write: the kernel's read-only flag says so beforehand.
bool readOnlyDevice(int descriptor) {
    int readOnly = 0;
    return ::ioctl(descriptor, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

bool sizeOf(int descriptor, const struct stat& status, uint64_t& bytes) {
    if (S_ISREG(status.st_mode)) {
        bytes = static_cast<uint64_t>(status.st_size);
        return true;
    }
    return ::ioctl(descriptor, BLKGETSIZE64, &bytes) == 0;
}

} // namespace

Target::~Target() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool Target::isSameFile(int descriptor) const {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return false;
    return blockDevice_ ? S_ISBLK(status.st_mode) && status.st_rdev == device_
                        : status.st_dev == device_ && status.st_ino == inode_;
}

bool Target::readBootSector(fat::BootSector& boot, std::string& error) const {
    const ssize_t got = ::pread(descriptor_, &boot, sizeof boot, 0);
    if (got == static_cast<ssize_t>(sizeof boot)) return true;
    error = "cannot read the boot sector of " + quoted(path_) + ": " +
            (got < 0 ? std::strerror(errno) : "the target ended early");
    return false;
}

bool Target::open(const std::string& path, Access access, const selffile::SourceImage& source,
                  std::string& error) {
    path_ = path;
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) {
        error = "cannot examine " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!checkKind(path, named, error)) return false;
    if (access == Access::Write &&
        (!checkNotMounted(path, named, error) || !checkNotSource(path, named, source, error))) {
        return false;
    }
    blockDevice_ = S_ISBLK(named.st_mode);
    device_ = blockDevice_ ? named.st_rdev : named.st_dev;
    inode_ = named.st_ino;

    descriptor_ = openFor(path, access, blockDevice_);
    if (descriptor_ < 0) {
        error = errno == EBUSY ? quoted(path) + " is in use (mounted or held by another program)"
                               : "cannot open " + quoted(path) +
                                     (access == Access::Write ? " for writing: " : ": ") +
                                     std::strerror(errno);
        return false;
    }
    // The name may have been pointed elsewhere between the checks and the open.
    struct stat opened;
    uint64_t bytes = 0;
    if (::fstat(descriptor_, &opened) != 0 || !isSameFile(descriptor_)) {
        error = quoted(path) + " changed while it was being opened";
        return false;
    }
    if (access == Access::Write && blockDevice_ && readOnlyDevice(descriptor_)) {
        error = quoted(path) +
                " is read-only (a write-protected diskette?); cannot open it for writing";
        return false;
    }
    if (!sizeOf(descriptor_, opened, bytes)) {
        error = "cannot find the size of " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    if (bytes != source.format->imageBytes) {
        error = quoted(path) + " has " + groupedNumber(bytes) + " bytes; a " +
                selffile::formatName(*source.format) + " image needs exactly " +
                groupedNumber(source.format->imageBytes);
        return false;
    }
    return true;
}

} // namespace drive
