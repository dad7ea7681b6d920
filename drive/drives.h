// The block devices that can hold a diskette, as `mervok drives` lists them and as `write`,
// `verify` and `format` name their target: every drive on the floppy controller, every USB floppy
// drive (a USB mass storage interface of subclass 04, UFI), listed also when empty, and every
// other whole disk or loop device of exactly a diskette's size. Found in sysfs, whose root is a
// parameter so that a made-up tree can stand in for it; a device is only ever opened for reading.
#pragma once

#include "drive/contents.h"
#include "drive/floppy.h"
#include "format/self_file.h"
#include "host/descriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drive {

enum class DriveKind : uint8_t {
    FloppyController,  // /dev/fdN
    UsbFloppy,         // UFI: a diskette drive on USB
    Loop,              // a loop device of a diskette's size
    Disk,              // another whole disk of a diskette's size (a USB stick, a card)
};

// A drive as sysfs shows it.
struct DriveEntry {
    std::string name;  // "fd0", "sdb"
    dev_t number = 0;
    DriveKind kind = DriveKind::Disk;
    FloppyDriveType floppyType = FloppyDriveType::Unknown;  // FloppyController
    std::string vendor, model;                              // where sysfs has them
    std::string backingFile;                                // Loop
    uint64_t bytes = 0;                                     // the size sysfs gives

    // Whether it is a diskette drive: on the floppy controller or UFI. Any other device is written
    // only after a question (or --yes).
    bool isDisketteDrive() const { return kind == DriveKind::FloppyController || kind == DriveKind::UsbFloppy; }
    // "3.5-inch 1.44 MB drive on the floppy controller", "USB floppy drive TEAC FD-05PUB", "loop
    // device of 'x.img'", "disk QEMU QEMU HARDDISK".
    std::string kindText() const;
};

// The drives below `sysRoot` (normally /sys), in sysfs's order of names.
[[nodiscard]] std::vector<DriveEntry> findDrives(const std::string& sysRoot = "/sys");
// The entry of the whole block device `number`, whatever its size; none when sysfs does not show it
// (a partition, for one).
[[nodiscard]] std::optional<DriveEntry> driveOf(dev_t number, const std::string& sysRoot = "/sys");

// What is in a drive, from its boot sector and root directory only.
struct DriveState {
    bool diskette = false;  // a medium is in the drive
    uint64_t bytes = 0;
    const format::DiskFormat* format = nullptr;  // by size
    std::string unreadable;                      // why the boot sector could not be read
    std::optional<Contents> contents;
    std::string inUse;        // "mounted on /mnt"; empty when not in use
    std::string openProblem;  // why the drive could not be opened (not: empty)

    // "1.44 MB diskette", "no diskette", "a medium of 1,000 bytes, no diskette's size", "diskette
    // unknown (Permission denied: ...)".
    std::string disketteText() const;
    // "holds 'DIAGNOSE' (4 files)", "holds a blank FAT file system", "is not formatted", ...
    std::string holdsText() const;
    // "diagnosis", "blank", "files", "other", "unformatted", "unreadable", "" (no diskette).
    const char* holdsKind() const;
};

// Looks into the drive through `descriptor` (open for reading), the device `number`.
[[nodiscard]] DriveState examineDrive(const host::Descriptor& descriptor, dev_t number, uint64_t bytes);
// Opens /dev/NAME for reading (never for writing) and looks: an empty drive is "no diskette".
[[nodiscard]] DriveState examineDrive(const DriveEntry& entry, const std::string& devRoot = "/dev");

// "/dev/sdb: USB floppy drive TEAC FD-05PUB, 1.44 MB diskette, holds 'DIAGNOSE' (4 files)": how
// `write`, `verify` and `format` name a block device target in their first line.
[[nodiscard]] std::string targetLine(const std::string& path, const host::Descriptor& descriptor, uint64_t bytes);

}  // namespace drive
