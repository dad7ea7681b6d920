#include "cli/source_device.h"

#include "drive/in_use.h"
#include "drive/interruption.h"
#include "drive/target.h"
#include "drive/transfer.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <sys/stat.h>

namespace cli {

namespace {

using host::quoted;

}  // namespace

bool namesBlockDevice(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

host::Result<DeviceImage> readDiskDevice(const std::string& path) {
    // The one descriptor that `mervok write` and `verify` use too: opened once, never by name again.
    const drive::Target target = TRY(drive::Target::open(path, drive::Access::Read));
    if (!target.isBlockDevice()) return host::failure(quoted(path) + " is not a block device");
    const struct stat status = TRY(target.descriptor().status());
    DeviceImage image;
    image.format = selffile::formatByImageSize(target.bytes());
    image.identity = host::FileIdentity::of(status);
    if (image.format == nullptr) {
        return host::failure(selffile::unknownSizeText(quoted(path), target.bytes()));
    }
    // By the number of the device that is open, so that no name or link can hide it.
    const std::string point = drive::readWriteMountPoint(status.st_rdev);
    if (!point.empty()) {
        return host::failure(quoted(path) + " is mounted read-write on " + host::printable(point) +
                             "; a file system in use may change while it is read: unmount it or mount it read-only");
    }
    // Whatever else may write it: a read-write mount through another stack, another process.
    TRY(drive::checkNotBeingWritten(target.descriptor().get(), path));

    // The chunked reader of `mervok write`'s read-back.
    const drive::InterruptionGuard guard;
    drive::ReadBackRoute route = drive::ReadBackRoute::DirectInput;
    const drive::TransferResult read = drive::readBack(target, *image.format, "reading", image.bytes, route);
    if (read.end == drive::TransferEnd::Interrupted) {
        return host::Error{"stopped by " + drive::InterruptionGuard::signalText() + " while reading " + quoted(path),
                           DeviceReadInterrupted};
    }
    if (read.end == drive::TransferEnd::Failed) return host::failure(read.error);
    image.route = drive::routeText(route, target);
    image.unreadable = read.badSectors;
    image.path = path;
    return image;
}

std::string DeviceImage::unreadableText() const {
    return quoted(path) + " has " + host::groupedNumber(unreadable.size()) + " unreadable of " +
           host::groupedNumber(format->sectorCount) + " sectors: " + drive::sectorListText(*format, unreadable);
}

}  // namespace cli
