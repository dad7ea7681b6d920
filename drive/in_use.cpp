#include "drive/in_use.h"

#include "drive/storage_map.h"

#include "host/descriptor.h"
#include "host/folder.h"
#include "host/output_file.h"
#include "host/report_text.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace drive {

namespace {

using host::quoted;

std::string numberText(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

std::string sysfsFolder(dev_t device) { return "/sys/dev/block/" + numberText(device); }

// The first line of a small sysfs file, or empty.
std::string sysfsLine(const std::string& path) {
    const host::Result<host::Descriptor> file = host::Descriptor::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return "";
    const host::Result<std::string> text = file->readToEnd(4096);
    if (!text) return "";
    return text->substr(0, text->find('\n'));
}

bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// "7:3" -> its device number; 0 for anything else.
dev_t parsedNumber(const std::string& text) {
    unsigned majorNumber = 0, minorNumber = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &majorNumber, &minorNumber, &end) != 2) return 0;
    return makedev(majorNumber, minorNumber);
}

// The partitions of a disk: the folders of its sysfs folder that have a `partition` file.
std::vector<dev_t> partitionsOf(dev_t device) {
    std::vector<dev_t> partitions;
    const std::string folder = sysfsFolder(device);
    const host::Result<std::vector<std::string>> names = host::folderEntries(folder);
    if (!names) return partitions;
    for (const std::string& name : *names) {
        if (name[0] == '.' || !exists(folder + "/" + name + "/partition")) continue;
        const dev_t partition = parsedNumber(sysfsLine(folder + "/" + name + "/dev"));
        if (partition != 0) partitions.push_back(partition);
    }
    return partitions;
}

// The device and its partitions.
std::vector<dev_t> withPartitions(dev_t device) {
    std::vector<dev_t> devices{device};
    for (dev_t partition : partitionsOf(device)) devices.push_back(partition);
    return devices;
}

// What sysfs lists in holders/: the devices built on this one (device-mapper, md).
std::vector<std::string> holdersOf(dev_t device) {
    std::vector<std::string> holders;
    const host::Result<std::vector<std::string>> names = host::folderEntries(sysfsFolder(device) + "/holders");
    if (!names) return holders;
    for (const std::string& name : *names) {
        if (name[0] != '.') holders.push_back(name);
    }
    return holders;
}

struct TableFree {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IteratorFree {
    void operator()(libmnt_iter* iterator) const { mnt_free_iter(iterator); }
};
using Table = std::unique_ptr<libmnt_table, TableFree>;

// Where this mount namespace has the device mounted (libmount reads /proc/self/mountinfo), or empty.
std::string mountPointOf(dev_t device) {
    const Table mounts(mnt_new_table_from_file("/proc/self/mountinfo"));
    if (!mounts) return "";
    libmnt_fs* mounted = mnt_table_find_devno(mounts.get(), device, MNT_ITER_FORWARD);
    const char* target = mounted != nullptr ? mnt_fs_get_target(mounted) : nullptr;
    return target != nullptr ? target : "";
}

// Whether a mount's option string ("rw,relatime") says read-write.
bool readWrite(const char* options) {
    return options != nullptr && mnt_optstr_get_option(options, "rw", nullptr, nullptr) == 0;
}

// Whether the device is an active swap area (/proc/swaps, its names compared by device number).
bool inSwap(dev_t device) {
    const Table swaps(mnt_new_table());
    if (!swaps || mnt_table_parse_swaps(swaps.get(), nullptr) != 0) return false;
    const std::unique_ptr<libmnt_iter, IteratorFree> iterator(mnt_new_iter(MNT_ITER_FORWARD));
    libmnt_fs* area = nullptr;
    while (iterator && mnt_table_next_fs(swaps.get(), iterator.get(), &area) == 0) {
        const char* path = mnt_fs_get_srcpath(area);
        struct stat status;
        if (path != nullptr && ::stat(path, &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device) {
            return true;
        }
    }
    return false;
}

// One loop device with a file attached, and what LOOP_GET_STATUS64 says of that file.
struct LoopDevice {
    dev_t number = 0;
    host::FileIdentity backing{};  // the backing file's (its file system's device and its inode)
    dev_t backingRdevice = 0;      // the backing file's own device number: a loop on a block device
};

host::Result<loop_info64> loopStatus(int descriptor) {
    loop_info64 status{};
    if (::ioctl(descriptor, LOOP_GET_STATUS64, &status) != 0) return host::lastSystemError();
    return status;
}

LoopDevice loopDevice(dev_t number, const loop_info64& status) {
    return {number,
            {static_cast<dev_t>(status.lo_device), static_cast<ino_t>(status.lo_inode)},
            static_cast<dev_t>(status.lo_rdevice)};
}

// The loop devices that have a file attached (sysfs shows loop/ for those), each asked through its
// own node. A node that cannot be opened (a user without the right, a container without the
// nodes) leaves only the backing file's name in sysfs: that file is found by its identity as long
// as the name still leads to it.
host::Result<std::vector<LoopDevice>> boundLoopDevices() {
    const host::Result<std::vector<std::string>> names = host::folderEntries("/sys/block");
    if (!names) return names.error().within("cannot list the loop devices in /sys/block");
    std::vector<LoopDevice> loops;
    for (const std::string& name : *names) {
        const std::string folder = "/sys/block/" + name;
        if (name.compare(0, 4, "loop") != 0 || !exists(folder + "/loop")) continue;
        const dev_t number = parsedNumber(sysfsLine(folder + "/dev"));
        if (number == 0) continue;
        const host::Result<host::Descriptor> node =
            host::Descriptor::open("/dev/" + name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        const host::Result<struct stat> nodeStatus = node ? node->status() : node.error();
        if (nodeStatus && S_ISBLK(nodeStatus->st_mode) && nodeStatus->st_rdev == number) {
            const host::Result<loop_info64> status = loopStatus(node->get());
            if (status) loops.push_back(loopDevice(number, *status));
            continue;  // ENXIO: detached since sysfs was read
        }
        struct stat backing;
        const std::string backingName = sysfsLine(folder + "/loop/backing_file");
        if (!backingName.empty() && ::stat(backingName.c_str(), &backing) == 0) {
            loops.push_back({number, host::FileIdentity::of(backing), S_ISBLK(backing.st_mode) ? backing.st_rdev : 0});
        }
    }
    return loops;
}

// The loop devices that `direct` picks, and above them the loops backed by those, and so on.
struct LoopsOver {
    std::vector<const LoopDevice*> direct;
    std::vector<const LoopDevice*> above;
};

template <typename Pick>
LoopsOver loopsOver(const std::vector<LoopDevice>& loops, Pick direct) {
    LoopsOver found;
    for (const LoopDevice& loop : loops) {
        if (direct(loop)) found.direct.push_back(&loop);
    }
    const auto known = [&found](const LoopDevice& loop) {
        for (const std::vector<const LoopDevice*>* level : {&found.direct, &found.above}) {
            for (const LoopDevice* seen : *level) {
                if (seen == &loop) return true;
            }
        }
        return false;
    };
    std::vector<const LoopDevice*> below = found.direct;
    while (!below.empty()) {
        std::vector<const LoopDevice*> next;
        for (const LoopDevice* lower : below) {
            for (const LoopDevice& loop : loops) {
                if (loop.backingRdevice != 0 && loop.backingRdevice == lower->number && !known(loop)) {
                    found.above.push_back(&loop);
                    next.push_back(&loop);
                }
            }
        }
        below = next;
    }
    return found;
}

// "/dev/loop1", "/dev/loop1 and /dev/loop2", "/dev/loop1, /dev/loop2 and /dev/loop3".
std::string namesText(const std::vector<const LoopDevice*>& loops) {
    std::vector<std::string> names;
    for (const LoopDevice* loop : loops) names.push_back(deviceName(loop->number));
    return host::listText(names, names.size());
}

// The own file that has this identity, or nullptr.
const OwnFile* ownFileAt(const host::FileIdentity& identity, const std::vector<OwnFile>& ownFiles) {
    for (const OwnFile& own : ownFiles) {
        if (own.identity == identity) return &own;
    }
    return nullptr;
}

// A block device that is a loop device reads and writes its backing file: follows the chain of
// loops down to the file at its bottom.
host::Status checkNotOwnBehindLoops(int descriptor, const struct stat& status, const std::string& name,
                                    const std::vector<LoopDevice>& loops, const std::vector<OwnFile>& ownFiles) {
    host::Result<loop_info64> own = loopStatus(descriptor);
    if (!own) return {};  // not a loop device, or none with a file attached
    LoopDevice level = loopDevice(status.st_rdev, *own);
    std::string through = deviceName(level.number);
    for (size_t depth = 0; depth <= loops.size(); ++depth) {
        if (const OwnFile* which = ownFileAt(level.backing, ownFiles)) {
            return host::failure(quoted(name) + " is " + which->role + " itself, through loop device" +
                                 (depth == 0 ? " " : "s ") + through);
        }
        const LoopDevice* lower = nullptr;
        for (const LoopDevice& loop : loops) {
            if (level.backingRdevice != 0 && loop.number == level.backingRdevice) lower = &loop;
        }
        if (lower == nullptr) break;
        level = *lower;
        through += " and " + deviceName(level.number);
    }
    return {};
}

// "'a.img' is the backing file of loop device /dev/loop1 and, through it, of /dev/loop2;
// /dev/loop2 is mounted on /mnt; unmount it and detach them first (losetup -d /dev/loop2
// /dev/loop1)".
std::string loopRefusal(const std::string& name, const char* what, const LoopsOver& found) {
    const size_t count = found.direct.size() + found.above.size();
    std::string text = quoted(name) + " is the backing " + what + " of loop device" +
                       (found.direct.size() == 1 ? " " : "s ") + namesText(found.direct);
    if (!found.above.empty()) {
        text += std::string(" and, through ") + (found.direct.size() == 1 ? "it" : "them") + ", of " +
                namesText(found.above);
    }
    std::vector<const LoopDevice*> all = found.direct;
    all.insert(all.end(), found.above.begin(), found.above.end());
    // Detached from the top down: a loop device on another one holds that one.
    std::string detach;
    for (auto loop = all.rbegin(); loop != all.rend(); ++loop) {
        detach += (detach.empty() ? "" : " ") + deviceName((*loop)->number);
    }
    // The first of them that something uses, named with that use.
    std::string use;
    for (const LoopDevice* loop : all) {
        use = deviceUseText(loop->number);
        if (use.empty()) continue;
        text += count == 1 ? ", which is " + use : "; " + deviceName(loop->number) + " is " + use;
        break;
    }
    text += "; " + (use.empty() ? "" : useAdvice(use) + " and ") + "detach " + (count == 1 ? "it" : "them");
    return text + " first (losetup -d " + detach + ")";
}

}  // namespace

std::string useAdvice(const std::string& use) {
    if (use.compare(0, 8, "mounted ") == 0) return "unmount it";
    if (use.compare(0, 7, "in use ") == 0) return "turn that swap off (swapoff)";
    return "release it";
}

std::string deviceName(dev_t device) {
    std::vector<char> link(4096);
    const ssize_t length = ::readlink(sysfsFolder(device).c_str(), link.data(), link.size() - 1);
    if (length <= 0) return "device " + numberText(device);
    const std::string path(link.data(), static_cast<size_t>(length));
    return "/dev/" + path.substr(path.find_last_of('/') + 1);
}

std::string readWriteMountPoint(dev_t device) {
    const Table mounts(mnt_new_table_from_file("/proc/self/mountinfo"));
    if (!mounts) return "";
    for (dev_t part : withPartitions(device)) {
        const std::unique_ptr<libmnt_iter, IteratorFree> iterator(mnt_new_iter(MNT_ITER_FORWARD));
        libmnt_fs* mounted = nullptr;
        while (iterator && mnt_table_next_fs(mounts.get(), iterator.get(), &mounted) == 0) {
            // Both the mount and the file system below it must allow writes.
            if (mnt_fs_get_devno(mounted) != part || !readWrite(mnt_fs_get_vfs_options(mounted)) ||
                !readWrite(mnt_fs_get_fs_options(mounted)))
                continue;
            const char* target = mnt_fs_get_target(mounted);
            if (target != nullptr) return target;
        }
    }
    return "";
}

std::string holderText(const std::string& holder) {
    const std::string folder = "/sys/class/block/" + holder;
    const std::string printed = host::printable(holder);
    const std::string mapped = sysfsLine(folder + "/dm/name");
    if (!mapped.empty())
        return "the device-mapper device /dev/mapper/" + host::printable(mapped) + " (" + printed + ")";
    if (exists(folder + "/md")) {
        const std::string level = sysfsLine(folder + "/md/level");
        return "the md array /dev/" + printed + (level.empty() ? "" : " (" + host::printable(level) + ")");
    }
    return printed + " (device-mapper or md)";
}

std::string deviceUseText(dev_t device) {
    for (dev_t part : withPartitions(device)) {
        const std::string partition = part == device ? "" : " (its partition " + deviceName(part) + ")";
        const std::string point = mountPointOf(part);
        if (!point.empty()) return "mounted on " + host::printable(point) + partition;
        if (inSwap(part)) return "in use as swap" + partition;
        const std::vector<std::string> holders = holdersOf(part);
        if (!holders.empty()) return "held by " + holderText(holders[0]) + partition;
    }
    return "";
}

namespace {

// The kernel's own lists, each by its rule: what was always refused, with its familiar words.
host::Status checkKnownUses(int descriptor, const std::string& name, Access access,
                            const std::vector<OwnFile>& ownFiles) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return host::systemFailure("cannot examine " + quoted(name));
    const bool blockDevice = S_ISBLK(status.st_mode);
    const std::vector<LoopDevice> loops = TRY(boundLoopDevices());

    if (const OwnFile* which = blockDevice ? nullptr : ownFileAt(host::FileIdentity::of(status), ownFiles)) {
        return host::failure(quoted(name) + " is " + which->role + " itself");
    }
    if (blockDevice) TRY(checkNotOwnBehindLoops(descriptor, status, name, loops, ownFiles));
    if (access == Access::Read) return {};

    if (blockDevice) {
        const std::vector<dev_t> devices = withPartitions(status.st_rdev);
        const LoopsOver found = loopsOver(loops, [&devices](const LoopDevice& loop) {
            for (dev_t device : devices) {
                if (loop.backingRdevice == device) return true;
            }
            return false;
        });
        if (!found.direct.empty()) return host::failure(loopRefusal(name, "device", found));
        for (dev_t device : devices) {
            const std::vector<std::string> holders = holdersOf(device);
            if (holders.empty()) continue;
            return host::failure(quoted(name) + " is held by " + holderText(holders[0]) +
                                 (device == status.st_rdev ? "" : " through its partition " + deviceName(device)) +
                                 "; release it first");
        }
        return {};
    }

    const LoopsOver found = loopsOver(
        loops, [&status](const LoopDevice& loop) { return loop.backingRdevice == 0 && loop.backing.names(status); });
    if (!found.direct.empty()) return host::failure(loopRefusal(name, "file", found));
    // An active swap file opens for writing all the same; only a write is refused, and one of no
    // bytes (at the current position, which it does not move) already says so, changing nothing.
    if (::write(descriptor, "", 0) != 0 && errno == ETXTBSY) {
        return host::failure(quoted(name) + " is an active swap file (the kernel refuses to write it); "
                                            "turn it off first (swapoff)");
    }
    return {};
}

}  // namespace

host::Status checkNotInUse(int descriptor, const std::string& name, Access access,
                           const std::vector<OwnFile>& ownFiles) {
    TRY(checkKnownUses(descriptor, name, access, ownFiles));
    // Then the map: whatever else reaches the same bytes, through any stack.
    StorageMap map;
    const Resolved target = TRY(map.resolve(descriptor));
    const std::string shown = quoted(name) + (target.role.empty() ? "" : " (" + target.role + ")");
    for (const OwnFile& own : ownFiles) {
        const Extent extent = map.resolveIdentity(own.identity);
        for (const Extent& part : target.extents) {
            if (part.overlaps(extent)) return host::failure(shown + " reaches the bytes of " + own.role + " itself");
        }
    }
    if (access == Access::Read) return {};
    const StorageUser user = map.firstUser(target, UserKinds::All);
    if (!user.text.empty()) return host::failure(shown + " is in use: " + user.text + "; " + user.advice + " first");
    if (!target.aliases.empty()) {
        const std::string locked = map.lockHolder(descriptor, target, 0, 0);
        if (!locked.empty()) return host::failure(shown + " is in use: " + locked + "; end it first");
    }
    return {};
}

host::Status checkNotBeingWritten(int descriptor, const std::string& name) {
    StorageMap map;
    const Resolved target = TRY(map.resolve(descriptor));
    const std::string shown = quoted(name) + (target.role.empty() ? "" : " (" + target.role + ")");
    const StorageUser user = map.firstUser(target, UserKinds::Writers);
    if (!user.text.empty()) {
        return host::failure(shown + " is " + user.text +
                             "; what is in use may change while it is read: " + user.advice + " first");
    }
    if (!target.aliases.empty()) {
        // The write permission's byte of the image lock: a program that writes the image holds it.
        const std::string locked = map.lockHolder(descriptor, target, 101, 1);
        if (!locked.empty()) {
            return host::failure(shown + " is " + locked +
                                 ", for writing; what is in use may change while it is "
                                 "read: end it first");
        }
    }
    return {};
}

namespace {

// `path` opened only to be examined: not blocking (a FIFO, a drive without a diskette), no
// terminal taken; an invalid descriptor for anything but a regular file or block device.
host::Descriptor openForCheck(const std::string& path) {
    host::Result<host::Descriptor> opened = host::Descriptor::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened) return {};
    const host::Result<struct stat> status = opened->status();
    if (!status || (!S_ISREG(status->st_mode) && !S_ISBLK(status->st_mode))) return {};
    return std::move(opened).value();
}

}  // namespace

host::Status checkOutputNotInUse(const std::string& path, const std::vector<OwnFile>& ownFiles) {
    if (host::namesStandardOutput(path)) return {};
    const host::Descriptor existing = openForCheck(path);
    if (!existing) return {};
    const host::Result<struct stat> status = existing.status();
    if (!status || !S_ISREG(status->st_mode)) return {};
    // The input itself by name or link: the output writer says so in its own words.
    std::vector<OwnFile> others;
    for (const OwnFile& own : ownFiles) {
        if (!own.identity.names(*status)) others.push_back(own);
    }
    return checkNotInUse(existing.get(), path, Access::Write, others);
}

host::Status checkPathNotBeingWritten(const std::string& path) {
    const host::Descriptor opened = openForCheck(path);
    if (!opened) return {};
    return checkNotBeingWritten(opened.get(), path);
}

}  // namespace drive
