#include "cli/source_device.h"

#include "drive/interruption.h"
#include "drive/target.h"
#include "drive/transfer.h"
#include "host/descriptor.h"
#include "host/folder.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"
#include "selffile/source_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace cli {

namespace {

using host::quoted;

std::string deviceNumberText(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// mountinfo escapes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescaped(const std::string& text) {
    std::string result;
    for (size_t index = 0; index < text.size(); ++index) {
        const std::string octal = text.substr(index + 1, 3);
        if (text[index] == '\\' && octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
            result += static_cast<char>(std::stoi(octal, nullptr, 8));
            index += 3;
        } else {
            result += text[index];
        }
    }
    return result;
}

// The device itself ("7:0") and its partitions, as /sys/dev/block lists them.
std::vector<std::string> deviceAndPartitions(dev_t device) {
    const std::string number = deviceNumberText(device);
    std::vector<std::string> numbers{number};
    const std::string folder = "/sys/dev/block/" + number;
    const host::Result<std::vector<std::string>> names = host::folderEntries(folder);
    if (!names) return numbers;
    for (const std::string& name : *names) {
        struct stat status;
        if (name[0] != '.' && ::stat((folder + "/" + name + "/partition").c_str(), &status) == 0) {
            numbers.push_back(firstLine(folder + "/" + name + "/dev"));
        }
    }
    return numbers;
}

// The mount point of the first mount of one of `numbers` that can write: both the mount and its
// file system are read-write. A line of /proc/self/mountinfo reads
// "36 35 7:0 / /mnt/point rw,relatime shared:1 - ext2 /dev/loop0 rw"; the mount's options are the
// sixth field, the file system's the last.
std::string readWriteMountPoint(const std::vector<std::string>& numbers) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point, mountOptions;
        if (!(fields >> id >> parent >> number >> root >> point >> mountOptions)) continue;
        bool ours = false;
        for (const std::string& wanted : numbers) ours = ours || number == wanted;
        if (!ours) continue;
        std::string field, type, source, fileSystemOptions;
        while (fields >> field && field != "-") {}
        fields >> type >> source >> fileSystemOptions;
        const auto writable = [](const std::string& options) { return options.compare(0, 2, "rw") == 0 &&
                                                                       (options.size() == 2 || options[2] == ','); };
        if (writable(mountOptions) && writable(fileSystemOptions)) return unescaped(point);
    }
    return "";
}

// The three sizes, the smallest first: "368,640 (5.25-inch 360 KB), 737,280 (...) or 1,474,560 (...)".
std::string sizesText() {
    std::string text;
    for (int index = format::DiskFormatCount - 1; index >= 0; --index) {
        const format::DiskFormat& diskFormat = format::DiskFormats[index];
        if (!text.empty()) text += index == 0 ? " or " : ", ";
        text += host::groupedNumber(diskFormat.imageBytes) + " (" + selffile::formatName(diskFormat) + ")";
    }
    return text;
}

} // namespace

bool namesBlockDevice(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

host::Result<DeviceImage> readDiskDevice(const std::string& path) {
    const host::Result<host::Descriptor> opened = host::Descriptor::open(path, O_RDONLY | O_NOCTTY);
    if (!opened) return opened.error().within("cannot open " + quoted(path));
    const struct stat status = TRY(opened->status());
    if (!S_ISBLK(status.st_mode)) return host::failure(quoted(path) + " is not a block device");
    uint64_t bytes = 0;
    if (::ioctl(opened->get(), BLKGETSIZE64, &bytes) != 0) {
        return host::systemFailure("cannot find the size of " + quoted(path));
    }
    DeviceImage image;
    image.format = selffile::formatByImageSize(bytes);
    image.identity = {status.st_dev, status.st_ino};
    if (image.format == nullptr) {
        return host::failure(quoted(path) + " has " + host::groupedNumber(bytes) +
                             " bytes; a diskette must have exactly " + sizesText());
    }
    // Checked by the number of the device that is open, so that no name or link can hide it.
    const std::string point = readWriteMountPoint(deviceAndPartitions(status.st_rdev));
    if (!point.empty()) {
        return host::failure(quoted(path) + " is mounted read-write on " + host::printable(point) +
                             "; a file system in use may change while it is read: unmount it or mount it read-only");
    }

    // The chunked reader of `mervok write`'s read-back, on the same device.
    selffile::SourceImage sized;
    sized.format = image.format;
    const drive::Target target = TRY(drive::Target::open(path, drive::Access::Read, sized));
    if (!target.isSameFile(*opened)) return host::failure(quoted(path) + " changed while it was being opened");
    const drive::InterruptionGuard guard;
    drive::ReadBackRoute route = drive::ReadBackRoute::DirectInput;
    const drive::TransferResult read = drive::readBack(target, *image.format, "reading", image.bytes, route);
    if (read.end == drive::TransferEnd::Interrupted) {
        return host::Error{"stopped by Ctrl+C while reading " + quoted(path), DeviceReadInterrupted};
    }
    if (read.end == drive::TransferEnd::Failed) return host::failure(read.error);
    image.route = drive::routeText(route);
    return image;
}

} // namespace cli
