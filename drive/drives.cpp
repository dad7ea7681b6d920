/*
 * Finds drives in sysfs and puts into words what they are and what they hold. findDrives and
 * driveOf both build their entries through entryOf, which reads one folder below SYSROOT/block.
 * One examineDrive opens the device of an entry and hands over to the other, which works on an
 * open descriptor and fills a DriveState. In that state holdsKind picks the case and holdsText
 * words it, so the two must know the same set of kinds. targetLine joins entry and state for a
 * device that is already open.
 */
#include "drive/drives.h"

#include "drive/in_use.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace drive {

namespace {

using host::quoted;

// USB mass storage (interface class 08h) of subclass 04h: UFI, the command set of USB floppy drives.
constexpr const char* MassStorageClass = "08";
constexpr const char* UfiSubclass = "04";
// sysfs gives a block device's size in units of 512 bytes, whatever its sectors are.
constexpr uint64_t SysfsSizeUnitBytes = 512;

// A sysfs attribute's value, its trailing spaces and newline cut; empty when it cannot be read.
std::string attribute(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    if (!file || !std::getline(file, text)) return "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) text.pop_back();
    return text;
}

bool isDisketteSize(uint64_t bytes) { return selffile::formatByImageSize(bytes) != nullptr; }

// Whether the block device's device folder lies below a USB interface of class 08h, subclass 04h.
bool isUfi(const std::string& blockFolder) {
    char resolved[PATH_MAX];
    // The link has to be resolved first: only the real path runs up through the parent devices, so
    // that cutting off its last folder gives the parent.
    if (::realpath((blockFolder + "/device").c_str(), resolved) == nullptr) return false;
    std::string folder = resolved;
    while (folder.size() > 1) {
        const std::string interfaceClass = attribute(folder + "/bInterfaceClass");
        if (!interfaceClass.empty()) {
            // The nearest folder with an interface class decides, also when the answer is no. The
            // search does not go on to interfaces further up.
            return interfaceClass == MassStorageClass && attribute(folder + "/bInterfaceSubClass") == UfiSubclass;
        }
        // The resolved path is absolute, so each round shortens it: "/sys/devices" becomes "/sys",
        // then an empty string, which ends the loop.
        folder.erase(folder.rfind('/'));
    }
    return false;
}

std::optional<DriveEntry> entryOf(const std::string& sysRoot, const std::string& name) {
    const std::string folder = sysRoot + "/block/" + name;
    DriveEntry entry;
    entry.name = name;
    unsigned major = 0, minor = 0;
    // The attribute reads like "8:16". Without both numbers the device cannot be identified, and
    // there is no entry.
    if (std::sscanf(attribute(folder + "/dev").c_str(), "%u:%u", &major, &minor) != 2) return std::nullopt;
    entry.number = makedev(major, minor);
    // 2,880 units give 1,474,560 bytes, a 1.44 MB diskette. An unreadable size counts as 0.
    entry.bytes = std::strtoull(attribute(folder + "/size").c_str(), nullptr, 10) * SysfsSizeUnitBytes;
    entry.vendor = attribute(folder + "/device/vendor");
    entry.model = attribute(folder + "/device/model");
    // The order matters: the major number settles the floppy controller, but a USB floppy drive
    // shares its major number with other SCSI disks and is told apart only by its USB interface.
    // What fits none of the tests is a plain disk.
    if (major == FLOPPY_MAJOR) {
        entry.kind = DriveKind::FloppyController;
        // A missing attribute gives 0, which driveTypeOfCmos turns into Unknown.
        entry.floppyType = driveTypeOfCmos(std::atoi(attribute(folder + "/device/cmos").c_str()));
    } else if (isUfi(folder)) {
        entry.kind = DriveKind::UsbFloppy;
    } else if (major == LOOP_MAJOR) {
        entry.kind = DriveKind::Loop;
        entry.backingFile = attribute(folder + "/loop/backing_file");
    } else {
        entry.kind = DriveKind::Disk;
    }
    return entry;
}

std::string shortFormatName(const format::DiskFormat& format) {
    const std::string name = selffile::formatName(format);
    const size_t inch = name.find("-inch ");
    // Skips the 6 characters of "-inch " and all before them: "3.5-inch 1.44 MB" would give "1.44
    // MB". A name without them stays whole.
    return inch == std::string::npos ? name : name.substr(inch + 6);
}

bool isFat(const Contents& contents) {
    // Either sign is enough: the root directory may have been read without libblkid knowing the
    // volume, or libblkid may name FAT where no usable layout was found.
    return contents.fat || contents.fileSystem == "vfat" || contents.fileSystem == "msdos";
}

bool holdsDiagnosisProgram(const Contents& contents) {
    // The name must match exactly, letter case included.
    return std::find(contents.files.begin(), contents.files.end(), "DIAGNOSE.COM") != contents.files.end();
}

std::string filesText(size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

std::string DriveEntry::kindText() const {
    // The space goes in only between two non-empty parts, so a missing vendor or model leaves no
    // stray blank.
    const std::string product = host::printable(vendor + (vendor.empty() || model.empty() ? "" : " ") + model);
    switch (kind) {
    case DriveKind::FloppyController: return std::string(driveTypeText(floppyType)) + " on the floppy controller";
    case DriveKind::UsbFloppy: return "USB floppy drive" + (product.empty() ? "" : " " + product);
    case DriveKind::Loop:
        return "loop device" + (backingFile.empty() ? std::string() : " of " + quoted(backingFile)) +
               ", not a diskette drive";
    case DriveKind::Disk: return "disk" + (product.empty() ? "" : " " + product) + ", not a diskette drive";
    }
    return "";
}

std::vector<DriveEntry> findDrives(const std::string& sysRoot) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* folder = ::opendir((sysRoot + "/block").c_str())) {
        while (const dirent* item = ::readdir(folder)) {
            if (item->d_name[0] != '.') names.emplace_back(item->d_name);
        }
        ::closedir(folder);
    }
    // readdir promises no order; sorting makes the list the same on each run.
    std::sort(names.begin(), names.end());
    std::vector<DriveEntry> drives;
    for (const std::string& name : names) {
        std::optional<DriveEntry> entry = entryOf(sysRoot, name);
        // A device whose number cannot be read, such as one unplugged since the folder was listed,
        // is left out.
        if (!entry) continue;
        // A diskette drive is listed also when empty; any other device only at a diskette's size
        // (an empty card-reader slot has none).
        if (entry->isDisketteDrive() || isDisketteSize(entry->bytes)) drives.push_back(std::move(*entry));
    }
    return drives;
}

std::optional<DriveEntry> driveOf(dev_t number, const std::string& sysRoot) {
    char link[PATH_MAX];
    const std::string path =
        sysRoot + "/dev/block/" + std::to_string(major(number)) + ":" + std::to_string(minor(number));
    // readlink writes no closing NUL, so one byte is kept back for the one set below.
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
    if (length <= 0) return std::nullopt;
    link[length] = '\0';
    // Only the last part of the link is the name: "../../devices/virtual/block/loop0" gives
    // "loop0".
    const char* name = std::strrchr(link, '/');
    struct stat whole;
    // Only a whole disk has a folder in SYSROOT/block.
    const std::string wholeName = name == nullptr ? link : name + 1;
    if (::stat((sysRoot + "/block/" + wholeName).c_str(), &whole) != 0) return std::nullopt;
    return entryOf(sysRoot, wholeName);
}

std::string DriveState::disketteText() const {
    // Comes first because a drive that could not be opened also has diskette at false, and would
    // otherwise be called empty.
    if (!openProblem.empty()) return "diskette unknown (" + openProblem + ")";
    if (!diskette) return "no diskette";
    if (format != nullptr) return shortFormatName(*format) + " diskette";
    return "a medium of " + host::groupedNumber(bytes) + " bytes, no diskette's size";
}

const char* DriveState::holdsKind() const {
    if (!diskette) return "";
    // Has to come before the test of contents: after a failed read there are none either, and the
    // diskette would pass for unformatted.
    if (!unreadable.empty()) return "unreadable";
    if (!contents) return "unformatted";
    // A partition table or contradicting signatures make even a FAT volume "other", so that it is
    // not taken for a plain diskette.
    if (isFat(*contents) && contents->partitionTable.empty() && !contents->ambiguous) {
        if (holdsDiagnosisProgram(*contents)) return "diagnosis";
        // A label alone still counts as blank.
        return contents->files.empty() ? "blank" : "files";
    }
    if (!contents->fileSystemText().empty()) return "other";
    return "unformatted";
}

std::string DriveState::holdsText() const {
    // A std::string, so that the comparisons below look at the text and not at pointers.
    const std::string kind = holdsKind();
    if (kind.empty()) return "";
    if (kind == "unreadable") return "cannot be read (" + unreadable + ")";
    if (kind == "unformatted") return "is not formatted";
    if (kind == "other") return "holds " + contents->fileSystemText();
    const std::string label = contents->label.empty() ? "" : quoted(contents->label);
    if (kind == "blank") return "holds a blank FAT file system" + (label.empty() ? "" : " labelled " + label);
    // "'DIAGNOSE' (4 files)", or "4 files" without a label.
    const std::string count = filesText(contents->files.size());
    const std::string files = label.empty() ? count : label + " (" + count + ")";
    // With a label this gives "'DIAGNOSE' (4 files)", without one only "(4 files)".
    if (kind == "diagnosis") return "holds the diagnosis diskette " + (label.empty() ? "(" + count + ")" : files);
    return "holds " + files;
}

DriveState examineDrive(const host::Descriptor& descriptor, dev_t number, uint64_t bytes) {
    DriveState state;
    // A size of 0 stands for an empty drive. Nothing is read then, but inUse is still filled in.
    state.diskette = bytes > 0;
    state.bytes = bytes;
    state.format = selffile::formatByImageSize(bytes);
    state.inUse = deviceUseText(number);
    if (!state.diskette) return state;
    const host::Result<Contents> contents = readContents(descriptor, bytes);
    if (!contents) {
        state.unreadable = contents.error().message;
    } else if (contents->fat || !contents->fileSystemText().empty()) {
        // When nothing was recognised contents stays empty, which holdsKind reports as
        // "unformatted".
        state.contents = *contents;
    }
    return state;
}

DriveState examineDrive(const DriveEntry& entry, const std::string& devRoot) {
    const std::string path = devRoot + "/" + entry.name;
    // A plain open: an empty floppy drive answers ENXIO at once (O_NDELAY would open it and fail
    // every read); an empty USB drive ENOMEDIUM.
    host::Result<host::Descriptor> opened = host::Descriptor::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    DriveState state;
    if (!opened) {
        const int error = opened.error().systemError;
        // These two errors mean an empty drive: openProblem stays empty and diskette false, which
        // reads as "no diskette".
        if (error != ENXIO && error != ENOMEDIUM) {
            state.openProblem = std::strerror(error);
            if (error == EACCES || error == EPERM) state.openProblem += ": open it as root, or as its group";
        }
        state.inUse = deviceUseText(entry.number);
        return state;
    }
    const host::Result<struct stat> status = opened->status();
    // The node's name alone proves nothing: it must be a block device with the number from sysfs,
    // or another device's contents would be reported under this drive.
    if (!status || !S_ISBLK(status->st_mode) || status->st_rdev != entry.number) {
        // Needed for the reason to show: with diskette at false holdsKind returns "" before it
        // looks at unreadable.
        state.diskette = true;
        state.unreadable = quoted(path) + " is not the device that sysfs names";
        return state;
    }
    uint64_t bytes = 0;
    // The size is asked of the open device, since entry.bytes was read from sysfs earlier. A
    // failed request counts as no diskette.
    if (::ioctl(opened->get(), BLKGETSIZE64, &bytes) != 0) bytes = 0;
    return examineDrive(*opened, entry.number, bytes);
}

std::string targetLine(const std::string& path, const host::Descriptor& descriptor, uint64_t bytes) {
    const host::Result<struct stat> status = descriptor.status();
    // An image file has no drive to name, so its line is empty.
    if (!status || !S_ISBLK(status->st_mode)) return "";
    // Looked up by device number, so any path to the device will do. A partition has no entry and
    // is called "block device".
    const std::optional<DriveEntry> entry = driveOf(status->st_rdev);
    const DriveState state = examineDrive(descriptor, status->st_rdev, bytes);
    std::string line = host::printable(path) + ": " + (entry ? entry->kindText() : std::string("block device")) + ", " +
                       state.disketteText();
    const std::string holds = state.holdsText();
    if (!holds.empty()) line += ", " + holds;
    return line;
}

}  // namespace drive
