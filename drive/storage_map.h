// What lies on what: every file or block device that a command may write, and everything else
// that reaches storage (loop devices, mounts in every mount namespace, swap, device-mapper and md,
// other processes' descriptors and shared mappings, image locks), each resolved down to the same
// kind of extent: a range of bytes of a regular file (its device and inode) or of a whole disk.
// Two users of storage meet when their extents overlap, whatever names, partitions, loop devices
// (with offsets and size limits, also on one another) and overlay layers lie between them.
//
// The map is read anew for each check: it is a picture of one moment. What it cannot see: the
// descriptors of other users' processes for a user other than root, a file that the kernel mounts
// by itself (erofs on a regular file) once that file's name was changed or deleted, and what is
// attached after the check (the image lock and the exclusive open of a block device keep that
// out as far as the other program respects them).
#pragma once

#include "host/input_file.h"
#include "host/result.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace drive {

// A range of bytes at the bottom of a storage stack.
struct Extent {
    bool disk = false;  // a whole disk (its device number in `device`), else a regular file
    dev_t device = 0;   // the file's file system, or the disk
    ino_t inode = 0;    // the file's inode; 0 for a disk
    uint64_t offset = 0;
    uint64_t length = 0;

    bool overlaps(const Extent& other) const;
};

// Whom the map finds using an extent, in the user's terms: "mounted on /mnt/x through
// /dev/loop3", "held open for writing by qemu-system-i386, process 4473"; what to do about it
// ("unmount it"); and whether that user may write the bytes (for the readers' rule).
struct StorageUser {
    std::string text;
    std::string advice;
    bool writes = false;
};

enum class UserKinds : uint8_t {
    All,      // everything that uses the bytes, for a writer
    Writers,  // only what may write them: for a command that only reads
};

// An open file or device (the caller's own descriptor), as the map resolves it.
struct Resolved {
    std::vector<Extent> extents;              // one, or for an overlay layer's file also the merged file's
    std::vector<dev_t> chain;                 // the block devices on the way down: the device itself, its disk, loops
    std::vector<host::FileIdentity> aliases;  // the identities that reach the same bytes as a whole
    std::string role;                         // "the upper file of the overlay mounted on /srv/m", or empty
};

class StorageMap {
public:
    StorageMap();

    // What the bytes of the open `descriptor` are.
    [[nodiscard]] host::Result<Resolved> resolve(int descriptor);
    // What the bytes of a file known only by its identity are (an own file of a command).
    [[nodiscard]] Extent resolveIdentity(const host::FileIdentity& identity);

    // The first user of any of the target's bytes other than this process and the devices of
    // the target's own chain, or an empty text.
    [[nodiscard]] StorageUser firstUser(const Resolved& target, UserKinds kinds);

    // The process that holds an image lock on the open file `descriptor` (F_OFD_GETLK over
    // `first` and `count` bytes; 0: to the end) other than this one: "locked by qemu-system-i386,
    // process 4473", "locked by another program", or empty.
    [[nodiscard]] std::string lockHolder(int descriptor, const Resolved& target, off_t first, off_t count);

private:
    // A mounted overlay: its merged files are the upper copy, or else the topmost lower one.
    struct Overlay {
        dev_t device = 0;
        std::string point;                // as its mount namespace names it
        std::string root;                 // the way to that namespace's root from here: "" or /proc/PID/root
        std::vector<std::string> layers;  // the upper one first (if any), then the lower ones
        bool hasUpper = false;
        std::vector<host::FileIdentity> layerFolders;
    };
    struct Mount {
        dev_t device;
        std::string point, type, source;
        bool readWrite;  // the mount and its file system both
    };
    // One mount namespace, read once through one of its processes.
    struct Namespace {
        pid_t pid = 0;
        bool own = false;
        std::string root;
        std::vector<Mount> mounts;
    };

    Extent deviceExtent(dev_t device, std::vector<dev_t>* chain, unsigned depth = 0);
    Extent fileExtent(const struct stat& status, const std::string& path);
    bool overlayCopy(const Overlay& overlay, const std::string& relative, struct stat& found) const;
    const Overlay* overlayOf(dev_t device) const;
    bool meets(const Resolved& target, const Extent& extent) const;
    bool isAlias(const Resolved& target, dev_t device, ino_t inode) const;
    StorageUser processUser(const Resolved& target, UserKinds kinds);
    enum class MappingQuery : uint8_t {
        None,
        Found,
        Unsupported
    };
    MappingQuery sharedWritableMapping(const std::string& folder, const Resolved& target) const;

    std::vector<Namespace> namespaces_;
    std::vector<Overlay> overlays_;
    struct CachedDevice {
        dev_t device;
        Extent extent;
        std::vector<dev_t> chain;
    };
    std::vector<CachedDevice> devices_;
};

// The image lock: bytes 100, 101 and 201 of an image file, as a PC emulator takes them, read
// locks of the open file description (F_OFD_SETLK) that another program's lock test sees. A
// write-protected use takes 100 and 201 only (it reads, and lets nobody else write). False where
// the file system has no such locks.
bool lockImage(int descriptor, bool writing);

}  // namespace drive
