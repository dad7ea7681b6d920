/*
 * Traces an open file or block device down to the disk or file that finally holds its bytes, and
 * looks for whatever else uses those bytes. Building a StorageMap reads the mount tables;
 * resolve() then turns a descriptor into extents, a chain of devices and a list of file
 * identities. firstUser() compares these with mounts, swap areas, block devices and processes, in
 * that order, and returns at the first match. deviceExtent() does the descent for devices, calling
 * itself for a disk under a partition and fileExtent() for a file under a loop device. Mounts and
 * device extents stay as first read, while swap areas and processes are read again at each call.
 */
#include "drive/storage_map.h"

#include "drive/in_use.h"
#include "host/descriptor.h"
#include "host/report_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace drive {

namespace {

using host::printable;
using host::quoted;

// A regular file's extent reaches all of it, whatever it grows to.
constexpr uint64_t WholeFile = UINT64_MAX / 2;

// A small file of /proc or /sys, whole; empty when it cannot be read.
std::string readSmall(const std::string& path, size_t largest = 1 << 20) {
    const host::Result<host::Descriptor> file = host::Descriptor::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!file) return "";
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file->get(), buffer, sizeof buffer);
        // The size that /proc reports for a file says nothing of its length, so reading goes on
        // until read() returns 0 or fails. A chunk that would pass `largest` is left out and ends
        // the loop.
        if (got <= 0 || text.size() + size_t(got) > largest) break;
        text.append(buffer, size_t(got));
    }
    return text;
}

// unique_ptr calls its deleter only for a pointer that is not null, so a failed opendir() needs no
// test here.
struct FolderClose {
    void operator()(DIR* stream) const { ::closedir(stream); }
};
// A directory stream that closes itself.
using FolderStream = std::unique_ptr<DIR, FolderClose>;

std::string firstLine(const std::string& path) {
    const std::string text = readSmall(path);
    // Without a newline find() gives npos and substr() takes the whole text; an unreadable file
    // gives an empty line.
    return text.substr(0, text.find('\n'));
}

// Gives 0 for a file that cannot be read, since strtoull finds no digits in empty text.
uint64_t readNumber(const std::string& path) { return std::strtoull(firstLine(path).c_str(), nullptr, 10); }

// lstat does not follow a final symbolic link, so a link counts as existing even when its target
// does not.
bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Reads "8:1" as major 8, minor 1. Text without two numbers gives 0, which callers take as "no
// device".
dev_t parsedDevice(const std::string& text) {
    unsigned majorNumber = 0, minorNumber = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &majorNumber, &minorNumber) != 2) return 0;
    return makedev(majorNumber, minorNumber);
}

// The inverse of parsedDevice(), in the form that names the entries of /sys/dev/block.
std::string numberText(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

// mountinfo and /proc/swaps write a space, a tab, a newline and a backslash as \ and three octal
// digits.
std::string unescaped(const std::string& text) {
    std::string plain;
    for (size_t index = 0; index < text.size(); ++index) {
        // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space. A first digit of at most 3 keeps the
        // value within one byte: "\377" is 255.
        if (text[index] == '\\' && index + 3 < text.size() && text[index + 1] >= '0' && text[index + 1] <= '3') {
            plain += char((text[index + 1] - '0') * 64 + (text[index + 2] - '0') * 8 + (text[index + 3] - '0'));
            index += 3;
        } else {
            plain += text[index];
        }
    }
    return plain;
}

// Gives at least one part, and keeps empty ones: "a\n" split at the newline is "a" and "". Callers
// reading lines must therefore expect an empty last line.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // At the last part `end` is npos, and substr() cuts the huge count down to what is left of
        // the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Overlay's own options: split at a separator that no backslash escapes; the escapes are
// removed, or kept for a second split (the options at ',', then lowerdir= at ':').
std::vector<std::string> splitEscaped(const std::string& text, char separator, bool keepEscapes = false) {
    // Starts with one empty part, so that back() is valid from the first character on.
    std::vector<std::string> parts(1);
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\' && index + 1 < text.size()) {
            // With keepEscapes, "a\,b,c" split at ',' gives "a\,b" and "c": the backslash has
            // protected its comma and is still there to protect a ':' in the next split.
            if (keepEscapes) parts.back() += '\\';
            parts.back() += text[++index];
        } else if (text[index] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += text[index];
        }
    }
    return parts;
}

// Tells the process folders of /proc from its other entries; an empty name is no number.
bool isNumber(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

// Names that start with a dot are left out, "." and ".." among them. A folder that is missing or
// cannot be read gives an empty list, the same as an empty folder.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    const FolderStream stream(::opendir(folder.c_str()));
    if (!stream) return names;
    while (const dirent* entry = ::readdir(stream.get())) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    return names;
}

std::string linkTarget(const std::string& path) {
    char link[4096];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
    // readlink() writes no terminating zero, so the string is built from the length; failure gives
    // an empty string.
    return length > 0 ? std::string(link, size_t(length)) : std::string();
}

// "qemu-system-i386, process 4473": the program's file name (comm keeps only 15 bytes of it).
std::string processText(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::string name = linkTarget(folder + "/exe");
    // The kernel adds " (deleted)", ten characters, to the link of a program whose file was
    // removed. It is cut only at the very end: "/usr/bin/tool (deleted)" becomes "tool" after the
    // next steps.
    const size_t deleted = name.rfind(" (deleted)");
    if (deleted != std::string::npos && deleted + 10 == name.size()) name.erase(deleted);
    name = name.substr(name.find_last_of('/') + 1);
    // The exe link may be unreadable, as for a kernel thread or a process of another user; comm is
    // then the next best name.
    if (name.empty()) name = firstLine(folder + "/comm");
    if (name.empty()) name = "a program";
    return printable(name) + ", process " + std::to_string(pid);
}

// `path` below `folder`: the rest after it and a slash, or false.
bool below(const std::string& path, const std::string& folder, std::string& rest) {
    // The root already ends in the slash that the general test looks for after the folder's name,
    // so it has its own case: "/a/b" below "/" leaves "a/b".
    if (folder == "/") {
        rest = path.empty() ? "" : path.substr(1);
        return !path.empty() && path[0] == '/';
    }
    // The slash after the prefix must be there: "/mnt/ab" is not below "/mnt/a", nor is a folder
    // below itself. `rest` is left alone in that case.
    if (path.compare(0, folder.size(), folder) != 0 || path.size() <= folder.size() || path[folder.size()] != '/')
        return false;
    rest = path.substr(folder.size() + 1);
    return true;
}

}  // namespace

// Two extents can share bytes only on the same disk or in the same file. The ranges are half open:
// one of length 512 at offset 0 does not meet one that starts at 512. WholeFile is half the range
// of the type, which leaves room to add an offset without wrapping round.
bool Extent::overlaps(const Extent& other) const {
    if (disk != other.disk || device != other.device || inode != other.inode) return false;
    return offset < other.offset + other.length && other.offset < offset + length;
}

namespace {
// The list is a snapshot: a process may end before its folder is looked at, so callers must take a
// failed open or stat as a reason to go on.
std::vector<pid_t> processIds() {
    std::vector<pid_t> pids;
    const FolderStream stream(::opendir("/proc"));
    if (!stream) return pids;
    while (const dirent* entry = ::readdir(stream.get())) {
        if (isNumber(entry->d_name)) pids.push_back(pid_t(std::atoi(entry->d_name)));
    }
    return pids;
}
}  // namespace

// Fills namespaces_ and overlays_, on which the later lookups rely. A namespace is known by the
// inode number of its ns/mnt entry, and `seen` keeps a second process of the same one from being
// read again.
StorageMap::StorageMap() {
    struct stat own {};
    const bool ownKnown = ::stat("/proc/self/ns/mnt", &own) == 0;
    std::vector<ino_t> seen;
    const pid_t self = ::getpid();
    // This namespace first, read as its own paths; then one process of each other one.
    std::vector<pid_t> pids = processIds();
    // In front, so that this process stands for its own namespace and overlayOf() meets its
    // overlays before those of others.
    pids.insert(pids.begin(), self);
    for (pid_t pid : pids) {
        struct stat name {};
        const std::string folder = "/proc/" + std::to_string(pid);
        if (::stat((folder + "/ns/mnt").c_str(), &name) != 0) {
            // Another process that has ended or may not be inspected is passed over. This process
            // goes on without its namespace number, as its mounts are needed in any case.
            if (pid != self) continue;
        } else {
            if (std::find(seen.begin(), seen.end(), name.st_ino) != seen.end()) continue;
            seen.push_back(name.st_ino);
        }
        Namespace space;
        space.pid = pid;
        space.own = pid == self || (ownKnown && name.st_ino == own.st_ino);
        // A path of another namespace is reached through that process's root link; for process
        // 4473 "/img" becomes "/proc/4473/root/img". In the own namespace the prefix is empty.
        space.root = space.own ? "" : folder + "/root";
        const std::string text = readSmall(folder + "/mountinfo", 16 << 20);
        for (const std::string& line : split(text, '\n')) {
            const std::vector<std::string> fields = split(line, ' ');
            if (fields.size() < 10) continue;
            // A varying number of optional tags starts at field 6 and ends at a lone "-". In "25 1
            // 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7, so type, source and
            // super options are fields 8, 9 and 10. Without tags the dash is field 6 and the last
            // one 9, hence the minimum of ten.
            size_t dash = 6;
            while (dash < fields.size() && fields[dash] != "-") ++dash;
            if (dash + 3 >= fields.size()) continue;
            Mount mount;
            mount.device = parsedDevice(fields[2]);
            mount.point = unescaped(fields[4]);
            mount.type = fields[dash + 1];
            mount.source = unescaped(fields[dash + 2]);
            const std::string& superOptions = fields[dash + 3];
            // The mount and its file system each have their own flag: a read-only bind mount of a
            // writable file system counts as read-only.
            mount.readWrite = fields[5].compare(0, 2, "rw") == 0 && superOptions.compare(0, 2, "rw") == 0;
            if (mount.type == "overlay") {
                Overlay overlay;
                overlay.device = mount.device;
                overlay.point = mount.point;
                overlay.root = space.root;
                std::string upper;
                std::vector<std::string> lowers;
                // mountinfo's octal escapes come off first, as they were put on last; what remains
                // are overlay's own backslashes, kept here for the splits below.
                for (const std::string& option : splitEscaped(unescaped(superOptions), ',', true)) {
                    // No option contains a zero character, so this split yields one part and
                    // serves only to take out the backslashes.
                    if (option.compare(0, 9, "upperdir=") == 0) upper = splitEscaped(option.substr(9), '\0').front();
                    if (option.compare(0, 9, "lowerdir=") == 0) {
                        for (const std::string& lower : splitEscaped(option.substr(9), ':')) {
                            // Two colons in a row give an empty part, which names no folder.
                            if (!lower.empty()) lowers.push_back(lower);
                        }
                    }
                    // This form names one layer per option, so a colon in it is part of the path
                    // and does not separate.
                    if (option.compare(0, 10, "lowerdir+=") == 0)
                        lowers.push_back(splitEscaped(option.substr(10), '\0').front());
                }
                // The order is a rule: upper folder first, then the lower ones from the top down.
                // overlayCopy() takes the first hit, and resolve() reads index 0 as the upper
                // layer when hasUpper is set.
                if (!upper.empty()) overlay.layers.push_back(space.root + upper);
                overlay.hasUpper = !upper.empty();
                for (const std::string& lower : lowers) overlay.layers.push_back(space.root + lower);
                for (const std::string& layer : overlay.layers) {
                    struct stat folderStatus {};
                    // Each layer gets an entry, {0, 0} if its folder cannot be reached, so that
                    // layerFolders and layers keep the same indexes.
                    if (::stat(layer.c_str(), &folderStatus) == 0)
                        overlay.layerFolders.push_back({folderStatus.st_dev, folderStatus.st_ino});
                    else overlay.layerFolders.push_back({0, 0});
                }
                overlays_.push_back(std::move(overlay));
            }
            space.mounts.push_back(std::move(mount));
        }
        namespaces_.push_back(std::move(space));
    }
}

// An overlay has a device number of its own, which fstat shows for files opened through it. Null
// means that the device belongs to no overlay read by the constructor. The pointer leads into
// overlays_.
const StorageMap::Overlay* StorageMap::overlayOf(dev_t device) const {
    for (const Overlay& overlay : overlays_) {
        if (overlay.device == device) return &overlay;
    }
    return nullptr;
}

// The file that holds the bytes of `relative` in the overlay: the upper copy if there is one,
// else the topmost lower one (a whiteout, a character device 0:0, hides those below it).
bool StorageMap::overlayCopy(const Overlay& overlay, const std::string& relative, struct stat& found) const {
    for (const std::string& layer : overlay.layers) {
        if (::lstat((layer + "/" + relative).c_str(), &found) != 0) continue;
        // The first layer that has the name decides, whatever it holds: a whiteout, a folder or a
        // symbolic link there ends the search without a file. `found` is meaningful only when the
        // result is true.
        if (S_ISCHR(found.st_mode) && found.st_rdev == 0) return false;
        return S_ISREG(found.st_mode);
    }
    return false;
}

// Gives the file's own identity unless `path` lies in a known overlay and a layer's copy is found;
// then the copy's identity takes its place. An empty path skips the overlay step.
Extent StorageMap::fileExtent(const struct stat& status, const std::string& path) {
    Extent extent{false, status.st_dev, status.st_ino, 0, WholeFile};
    const Overlay* overlay = path.empty() ? nullptr : overlayOf(status.st_dev);
    std::string relative;
    struct stat copy {};
    if (overlay != nullptr && below(path, overlay->point, relative) && overlayCopy(*overlay, relative, copy)) {
        extent.device = copy.st_dev;
        extent.inode = copy.st_ino;
    }
    return extent;
}

// Finds where a device's bytes lie by going down from partition to disk and from loop device to
// backing file, narrowing the extent at each step. `chain`, if given, gets the device itself first
// and then each device passed on the way. Results are kept in devices_, so a device is worked out
// once in the life of the map.
Extent StorageMap::deviceExtent(dev_t device, std::vector<dev_t>* chain, unsigned depth) {
    for (const CachedDevice& cached : devices_) {
        if (cached.device != device) continue;
        // The chain is stored with the extent, so a caller gets the same devices from the cache as
        // from the first descent.
        if (chain != nullptr) chain->insert(chain->end(), cached.chain.begin(), cached.chain.end());
        return cached.extent;
    }
    const std::string folder = "/sys/dev/block/" + numberText(device);
    // sysfs counts `size` and `start` in units of 512 bytes, whatever the block size of the
    // device.
    const uint64_t bytes = readNumber(folder + "/size") * 512;
    Extent extent{true, device, 0, 0, bytes};
    std::vector<dev_t> ownChain{device};
    // Places this device inside the extent of what lies under it. A partition of 4096 bytes that
    // starts at sector 2048 of a disk gets offset 1048576 and length 4096. The length is cut where
    // the inner extent ends, and is 0 when the start lies beyond that end.
    const auto narrowed = [bytes](const Extent& inner, uint64_t start) {
        Extent part = inner;
        part.offset = inner.offset + start;
        part.length = inner.length > start ? std::min(bytes, inner.length - start) : 0;
        return part;
    };
    // Bounds the recursion. At this depth a device is taken as its own storage and followed no
    // further.
    constexpr unsigned DeepestStack = 32;
    if (depth < DeepestStack && exists(folder + "/partition")) {
        // The disk is the folder that holds the partition's.
        const std::string disk = "/sys/dev/block/" + numberText(device) + "/..";
        const dev_t diskDevice = parsedDevice(firstLine(disk + "/dev"));
        // If the disk's number cannot be read, the partition keeps the extent set above, that of a
        // device of its own.
        if (diskDevice != 0) {
            extent = narrowed(deviceExtent(diskDevice, &ownChain, depth + 1), readNumber(folder + "/start") * 512);
        }
    } else if (depth < DeepestStack && exists(folder + "/loop")) {
        // The entry is a link that ends in the kernel's name for the device: ".../block/loop0"
        // gives "/dev/loop0".
        const std::string name = linkTarget(folder);
        const std::string node = "/dev/" + name.substr(name.find_last_of('/') + 1);
        loop_info64 status{};
        bool known = false;
        const host::Result<host::Descriptor> opened = host::Descriptor::open(node, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (opened) {
            const host::Result<struct stat> nodeStatus = opened->status();
            // A node of that name could belong to another device, so its number is compared before
            // the loop driver is asked. The answer names the backing file by device and inode,
            // which still holds after the file was renamed.
            known = nodeStatus && S_ISBLK(nodeStatus->st_mode) && nodeStatus->st_rdev == device &&
                    ::ioctl(opened->get(), LOOP_GET_STATUS64, &status) == 0;
        }
        const std::string backingName = firstLine(folder + "/loop/backing_file");
        if (!known) {
            // Without the node: what sysfs says, the backing file found by its name.
            struct stat backing {};
            if (backingName.empty() || ::stat(backingName.c_str(), &backing) != 0) {
                // Nothing is known of the backing file, so the loop device stands for itself. This
                // early return has to store the result and fill the chain just as the end of the
                // method does.
                devices_.push_back({device, extent, ownChain});
                if (chain != nullptr) chain->insert(chain->end(), ownChain.begin(), ownChain.end());
                return extent;
            }
            // Filled in as the ioctl would have done, so that the code below serves both ways.
            status.lo_device = backing.st_dev;
            status.lo_inode = backing.st_ino;
            status.lo_rdevice = S_ISBLK(backing.st_mode) ? backing.st_rdev : 0;
            status.lo_offset = readNumber(folder + "/loop/offset");
        }
        Extent inner;
        // A number here means that the loop device sits on a block device, which is followed
        // further; 0 means a regular file.
        if (status.lo_rdevice != 0) {
            inner = deviceExtent(dev_t(status.lo_rdevice), &ownChain, depth + 1);
        } else {
            struct stat backing {};
            backing.st_dev = dev_t(status.lo_device);
            backing.st_ino = ino_t(status.lo_inode);
            // A file attached through an overlay's merged path: the kernel names the overlay's
            // device with the lower file's inode, while the bytes are in the copy it opened.
            inner = fileExtent(backing, backingName);
        }
        // The loop device may begin inside its file: 1 MiB attached at offset 4096 covers the
        // bytes from 4096 up to 1052672.
        extent = narrowed(inner, status.lo_offset);
    }
    // The recursive calls above add to devices_ too and may move its elements, so no reference
    // into it may be held across them.
    devices_.push_back({device, extent, ownChain});
    if (chain != nullptr) chain->insert(chain->end(), ownChain.begin(), ownChain.end());
    return extent;
}

// A block device yields extents and a chain but no aliases; a file yields extents and aliases but
// no chain. processUser() tells the two apart by the aliases, so this must stay so.
host::Result<Resolved> StorageMap::resolve(int descriptor) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return host::lastSystemError();
    Resolved resolved;
    if (S_ISBLK(status.st_mode)) {
        resolved.extents.push_back(deviceExtent(status.st_rdev, &resolved.chain));
        // Device-mapper and md devices (and what lies under them) reach the bytes of their slaves:
        // each slave whole, as the tables that place the blocks are not in sysfs.
        std::vector<dev_t>& chain = resolved.chain;
        // Walks by index because deviceExtent() appends to this same vector, which would
        // invalidate iterators. Devices added on the way are visited in their turn, and the search
        // for duplicates below keeps the walk finite.
        for (size_t index = 0; index < chain.size(); ++index) {
            for (const std::string& slave : entries("/sys/dev/block/" + numberText(chain[index]) + "/slaves")) {
                const dev_t device = parsedDevice(firstLine("/sys/class/block/" + slave + "/dev"));
                if (device == 0 || std::find(chain.begin(), chain.end(), device) != chain.end()) continue;
                resolved.extents.push_back(deviceExtent(device, &chain));
            }
        }
        return resolved;
    }
    const std::string path = linkTarget("/proc/self/fd/" + std::to_string(descriptor));
    const Extent extent = fileExtent(status, path);
    resolved.extents.push_back(extent);
    // A process may show the file under the overlay's numbers or under those of the copy, so both
    // go into the aliases when they differ.
    resolved.aliases.push_back({status.st_dev, status.st_ino});
    // The two differ only if fileExtent() found an overlay for this device, which is why
    // overlayOf() cannot be null inside.
    if (extent.device != status.st_dev || extent.inode != status.st_ino) {
        resolved.aliases.push_back({extent.device, extent.inode});
        resolved.role = "a file of the overlay mounted on " + printable(overlayOf(status.st_dev)->point);
    }
    // A file in a layer of a mounted overlay counts as the merged file: its folders upwards,
    // compared with the layers' by identity.
    if (overlays_.empty() || path.empty() || path[0] != '/') return resolved;
    std::string folder = path;
    while (folder.size() > 1) {
        // "/a/b/c" goes to "/a/b", "/a" and then "/": the minimum of 1 keeps the root's slash, and
        // the length of 1 ends the loop after it.
        folder = folder.substr(0, std::max<size_t>(folder.find_last_of('/'), 1));
        struct stat folderStatus {};
        if (::stat(folder.c_str(), &folderStatus) != 0) continue;
        for (const Overlay& overlay : overlays_) {
            for (size_t layer = 0; layer < overlay.layerFolders.size(); ++layer) {
                const host::FileIdentity& identity = overlay.layerFolders[layer];
                // Comparing identities finds the layer even if this path reaches it by another
                // name, such as a bind mount.
                if (identity.device != folderStatus.st_dev || identity.inode != folderStatus.st_ino) continue;
                std::string relative;
                struct stat copy {};
                if (!below(path, folder, relative) || !overlayCopy(overlay, relative, copy)) continue;
                // The copy that the overlay shows may lie in another layer than the given file, so
                // it is added beside the file's own extent. If both are the same file the
                // repetition does no harm, as meets() asks for one match only.
                resolved.extents.push_back({false, copy.st_dev, copy.st_ino, 0, WholeFile});
                resolved.aliases.push_back({copy.st_dev, copy.st_ino});
                struct stat merged {};
                const std::string mergedPath = overlay.root + overlay.point + "/" + relative;
                // Programs that open the merged path may show numbers different from the layer
                // file's, so these are needed to recognise them.
                if (::stat(mergedPath.c_str(), &merged) == 0)
                    resolved.aliases.push_back({merged.st_dev, merged.st_ino});
                resolved.role = std::string("the ") + (layer == 0 && overlay.hasUpper ? "upper" : "lower") +
                                " file of " + quoted(relative) + " in the overlay mounted on " +
                                printable(overlay.point);
                return resolved;
            }
        }
    }
    return resolved;
}

// Takes the identity as it stands, as a whole file, with no look at overlays.
Extent StorageMap::resolveIdentity(const host::FileIdentity& identity) {
    return {false, identity.device, identity.inode, 0, WholeFile};
}

bool StorageMap::meets(const Resolved& target, const Extent& extent) const {
    for (const Extent& own : target.extents) {
        if (own.overlaps(extent)) return true;
    }
    return false;
}

// Compares identities, where meets() compares ranges of bytes: a file open under an overlay's
// numbers can be an alias though its extent would not match.
bool StorageMap::isAlias(const Resolved& target, dev_t device, ino_t inode) const {
    for (const host::FileIdentity& alias : target.aliases) {
        if (alias.device == device && alias.inode == inode) return true;
    }
    return false;
}

// Returns the first use found, or a user with empty text if there is none. With kinds other than
// All, read-only mounts and loop devices that nothing holds are passed over.
StorageUser StorageMap::firstUser(const Resolved& target, UserKinds kinds) {
    const bool all = kinds == UserKinds::All;
    const dev_t ownDevice = target.chain.empty() ? 0 : target.chain.front();
    const auto through = [ownDevice](dev_t device) {
        // Adds nothing when the use is of the target itself, the first device of its chain. For a
        // file ownDevice is 0, so the device in between is named.
        return device == ownDevice ? std::string() : " through " + deviceName(device);
    };
    // Mounts, in every mount namespace: of a block device, or of a regular file itself.
    for (const Namespace& space : namespaces_) {
        const std::string where = space.own ? "" : " in the mount namespace of process " + std::to_string(space.pid);
        for (const Mount& mount : space.mounts) {
            if (!all && !mount.readWrite) continue;
            const std::string rw = all ? "" : " read-write";
            // Major number 0 marks a file system without a block device of its own number. Only
            // those go on to the test of the source, which may be a regular file.
            if (major(mount.device) != 0) {
                if (!meets(target, deviceExtent(mount.device, nullptr))) continue;
                return {"mounted" + rw + " on " + printable(mount.point) + through(mount.device) + where, "unmount it",
                        mount.readWrite};
            }
            // The source as it was given to mount(2): a name from the root, or else (best effort)
            // from this process's current folder.
            if (mount.source.empty() || mount.type == "overlay" || mount.source.find('/') == std::string::npos)
                continue;
            struct stat source {};
            const std::string sourcePath = mount.source[0] == '/' ? space.root + mount.source : mount.source;
            if (::stat(sourcePath.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) continue;
            if (!meets(target, {false, source.st_dev, source.st_ino, 0, WholeFile})) continue;
            return {"mounted" + rw + " on " + printable(mount.point) + where + ": the kernel reads its " +
                        printable(mount.type) + " file system from the file " + quoted(mount.source) +
                        " itself (no loop device)",
                    "unmount it", mount.readWrite};
        }
    }
    // Swap areas: block devices and files.
    const std::vector<std::string> swaps = split(readSmall("/proc/swaps"), '\n');
    for (size_t line = 1; line < swaps.size(); ++line) {
        const std::string name = unescaped(swaps[line].substr(0, swaps[line].find_first_of(" \t")));
        struct stat area {};
        if (name.empty() || ::stat(name.c_str(), &area) != 0) continue;
        const Extent extent = S_ISBLK(area.st_mode) ? deviceExtent(area.st_rdev, nullptr)
                                                    : Extent{false, area.st_dev, area.st_ino, 0, WholeFile};
        if (!meets(target, extent)) continue;
        return {"in use as swap" + (S_ISBLK(area.st_mode) ? through(area.st_rdev) : std::string()),
                "turn that swap off (swapoff)", true};
    }
    // Block devices held by device-mapper or md, and loop devices: each resolved as the target.
    // The target's own holders (a device-mapper or md target over its slaves) are no users of it.
    const auto inChain = [&target](dev_t device) {
        return std::find(target.chain.begin(), target.chain.end(), device) != target.chain.end();
    };
    for (const std::string& name : entries("/sys/class/block")) {
        const std::string folder = "/sys/class/block/" + name;
        // With a device-mapper target over one disk, the disk's holder is the target itself and is
        // removed here; any other holder of that disk stays and counts.
        std::vector<std::string> holders = entries(folder + "/holders");
        holders.erase(std::remove_if(holders.begin(), holders.end(),
                                     [&inChain](const std::string& holder) {
                                         return inChain(parsedDevice(firstLine("/sys/class/block/" + holder + "/dev")));
                                     }),
                      holders.end());
        // A loop device matters even when nothing holds it, since its bytes can be reached through
        // it, but only when all kinds are asked for.
        const bool loop = all && name.compare(0, 4, "loop") == 0 && exists(folder + "/loop");
        if (holders.empty() && !loop) continue;
        const dev_t device = parsedDevice(firstLine(folder + "/dev"));
        // The target's own devices (it, its disk, the loops under it) are no users of it; what
        // holds one of them is.
        if (device == 0 || (inChain(device) && holders.empty())) continue;
        if (!meets(target, deviceExtent(device, nullptr))) continue;
        if (!holders.empty()) return {"held by " + holderText(holders[0]) + through(device), "release it", true};
        std::string text = "its bytes are also those of loop device " + deviceName(device);
        const std::string use = deviceUseText(device);
        if (!use.empty()) text += ", which is " + use;
        // The order of the advice follows from the use: what lies on the loop device has to end
        // before it can be detached.
        const std::string advice =
            (use.empty() ? "" : useAdvice(use) + " and ") + "detach it (losetup -d " + deviceName(device) + ")";
        return {text, advice, false};
    }
    // A tool that opens every device for a moment (losetup, a device manager's probe) is no user:
    // a process counts only when it still holds the target a short while later.
    constexpr int Looks = 4;
    StorageUser user;
    for (int look = 0; look < Looks; ++look) {
        if (look > 0) {
            const struct timespec pause = {0, 50L * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        // Four looks with three pauses of 50 ms, so a lasting user costs about 150 ms. One look
        // without a user settles that there is none; otherwise the last look's answer counts.
        user = processUser(target, kinds);
        if (user.text.empty()) return user;
    }
    return user;
}

namespace {

// The kernel's query of a process's mappings (PROCMAP_QUERY, Linux 6.11), which filters them
// itself: asked for the next shared, writable mapping of a file, most processes answer at once
// that they have none, without the whole text of their maps.
struct MappingRequest {
    // The kernel reads and fills this block as raw memory, so order and widths are fixed: nine
    // fields of 8 bytes, four of 4 and two of 8 make 104 bytes without padding.
    uint64_t size;
    uint64_t queryFlags;
    uint64_t queryAddress;
    uint64_t start;
    uint64_t end;
    uint64_t flags;
    uint64_t pageSize;
    uint64_t offset;
    uint64_t inode;
    uint32_t deviceMajor;
    uint32_t deviceMinor;
    uint32_t nameSize;
    uint32_t buildIdSize;
    uint64_t nameAddress;
    uint64_t buildIdAddress;
};
constexpr uint64_t QueryWritable = 0x02, QueryShared = 0x08, QueryCoveringOrNext = 0x10, QueryFileBacked = 0x20;
// _IOWR puts the size of the structure into the request number, so a change of its size would make
// it another request.
constexpr unsigned long ProcessMapQuery = _IOWR('f', 17, MappingRequest);

}  // namespace

StorageMap::MappingQuery StorageMap::sharedWritableMapping(const std::string& folder, const Resolved& target) const {
    const host::Result<host::Descriptor> maps = host::Descriptor::open(folder + "/maps", O_RDONLY);
    // A process that has ended or may not be inspected counts as having no such mapping.
    if (!maps) return MappingQuery::None;
    MappingQuery answer = MappingQuery::None;
    uint64_t address = 0;
    for (;;) {
        MappingRequest request{};
        request.size = sizeof request;
        // Asks for the mapping that covers the address or, failing that, the next one above it
        // that fits the other flags.
        request.queryFlags = QueryWritable | QueryShared | QueryCoveringOrNext | QueryFileBacked;
        request.queryAddress = address;
        if (::ioctl(maps->get(), ProcessMapQuery, &request) != 0) {
            // These two errors are taken as a kernel without the query, and the caller then reads
            // the maps as text. Another error, such as the one for no further mapping, ends the
            // walk with None.
            if (errno == ENOTTY || errno == EINVAL) answer = MappingQuery::Unsupported;
            break;
        }
        if (isAlias(target, makedev(request.deviceMajor, request.deviceMinor), ino_t(request.inode))) {
            answer = MappingQuery::Found;
            break;
        }
        // The address must grow at each step, or the loop would ask the same question for ever.
        if (request.end <= address) break;
        address = request.end;
    }
    return answer;
}

// Other processes: a descriptor open for writing on the same bytes, or a shared writable mapping
// of the same file.
StorageUser StorageMap::processUser(const Resolved& target, UserKinds) {
    const pid_t self = ::getpid();
    const bool file = !target.aliases.empty();
    for (pid_t pid : processIds()) {
        if (pid == self) continue;
        const std::string folder = "/proc/" + std::to_string(pid);
        const FolderStream descriptors(::opendir((folder + "/fd").c_str()));
        // If the folder cannot be opened, the search for mappings below still takes place for this
        // process.
        if (descriptors) {
            std::string found;
            while (const dirent* entry = ::readdir(descriptors.get())) {
                if (entry->d_name[0] == '.') continue;
                struct stat status {};
                // Without a no-follow flag the call goes through the /proc link to the open file
                // itself, even when its name is gone.
                if (::fstatat(::dirfd(descriptors.get()), entry->d_name, &status, 0) != 0) continue;
                bool same = false;
                if (S_ISREG(status.st_mode) && file) {
                    same = isAlias(target, status.st_dev, status.st_ino);
                    // A file seen through an overlay may carry numbers that are not among the
                    // aliases, so it is traced to its copy and the bytes are compared.
                    if (!same && overlayOf(status.st_dev) != nullptr) {
                        const std::string path = linkTarget(folder + "/fd/" + entry->d_name);
                        same = meets(target, fileExtent(status, path));
                    }
                } else if (S_ISBLK(status.st_mode) && !file) {
                    same = meets(target, deviceExtent(status.st_rdev, nullptr));
                }
                if (!same) continue;
                const std::string info = readSmall(folder + "/fdinfo/" + entry->d_name);
                const size_t flags = info.find("flags:");
                if (flags == std::string::npos) continue;
                // The flags are written in octal: "0100002" masked with O_ACCMODE leaves 2,
                // O_RDWR, which counts. strtoul skips the tab after the colon.
                const unsigned long mode = std::strtoul(info.c_str() + flags + 6, nullptr, 8);
                if ((mode & O_ACCMODE) == O_RDONLY) continue;
                found = "held open for writing by " + processText(pid);
                break;
            }
            if (!found.empty()) return {found, "end it", true};
        }
        // A mapping stays after its descriptor is closed, so files need this second look; it
        // compares file identities, which a block device target does not have.
        if (!file) continue;
        const MappingQuery query = sharedWritableMapping(folder, target);
        if (query == MappingQuery::Found) return {"mapped shared and writable by " + processText(pid), "end it", true};
        if (query == MappingQuery::None) continue;
        // A kernel without the query: "start-end rw-s offset fd:01 1234 /path" in the text.
        const std::string maps = readSmall(folder + "/maps", 64 << 20);
        size_t start = 0;
        while (start < maps.size()) {
            size_t end = maps.find('\n', start);
            if (end == std::string::npos) end = maps.size();
            const char* line = maps.c_str() + start;
            const char* permissions = std::strchr(line, ' ');
            // `permissions` points at the space before "rw-s", so index 2 is the write flag, index
            // 4 the sharing flag, and the offset starts at 6. The bound is tested because strchr
            // may have found a space beyond this line.
            if (permissions != nullptr && permissions + 5 < maps.c_str() + end && permissions[2] == 'w' &&
                permissions[4] == 's') {
                unsigned majorNumber = 0, minorNumber = 0;
                unsigned long long offset = 0, inode = 0;
                // Offset and device numbers are hexadecimal here, while the inode is decimal.
                if (std::sscanf(permissions + 6, "%llx %x:%x %llu", &offset, &majorNumber, &minorNumber, &inode) == 4 &&
                    isAlias(target, makedev(majorNumber, minorNumber), ino_t(inode)))
                    return {"mapped shared and writable by " + processText(pid), "end it", true};
            }
            start = end + 1;
        }
    }
    return {};
}

// Asks whether a write lock on the range could be had, without taking it. Locks made through this
// same open file description do not conflict; a shared or exclusive one of another does. An empty
// string means no such lock, or that the query failed.
std::string StorageMap::lockHolder(int descriptor, const Resolved& target, off_t first, off_t count) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = first;
    probe.l_len = count;
    if (::fcntl(descriptor, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return "";
    // Which process: the lock lines of a descriptor of the same file (its fdinfo names them).
    const pid_t self = ::getpid();
    for (pid_t pid : processIds()) {
        if (pid == self) continue;
        const std::string folder = "/proc/" + std::to_string(pid);
        for (const std::string& name : entries(folder + "/fd")) {
            struct stat status {};
            if (::stat((folder + "/fd/" + name).c_str(), &status) != 0 ||
                !isAlias(target, status.st_dev, status.st_ino))
                continue;
            // The kernel names no process for a lock that belongs to an open file description, so
            // the holder is sought by its fdinfo, which has a "lock:" line when a lock was made
            // through that descriptor.
            if (readSmall(folder + "/fdinfo/" + name).find("lock:") != std::string::npos)
                return "locked by " + processText(pid) + " (an image lock: it uses the image)";
        }
    }
    return "locked by another program (an image lock: it uses the image)";
}

// Takes shared locks on single bytes, 100 and 201 for a reader and 101 as well for a writer.
// Shared locks let several programs hold the same byte, yet each makes the write-lock query of
// lockHolder() fail for others. They belong to the open file description and last until it is
// closed.
bool lockImage(int descriptor, bool writing) {
    bool locked = true;
    for (const off_t byte : {off_t(100), off_t(101), off_t(201)}) {
        if (byte == 101 && !writing) continue;
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        // The call stands before `&& locked` so that the remaining bytes are still tried after one
        // has failed; locks already obtained are kept, and the result is true only if each was
        // granted.
        locked = ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0 && locked;
    }
    return locked;
}

}  // namespace drive
