// A drive on the floppy controller (/dev/fdN, the kernel's floppy driver): which diskettes it
// takes, and the low-level format of a diskette in it, track by track, each track read back.
#pragma once

#include "drive/target.h"
#include "format/self_file.h"
#include "host/result.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace drive {

enum class FloppyDriveType : uint8_t {
    Unknown,
    Drive360,
    Drive1200,
    Drive720,
    Drive1440,
    Drive2880
};

// Whether the block device `device` is a drive of the floppy controller.
[[nodiscard]] bool onFloppyController(dev_t device);

// The drive's type: from sysfs (SYSROOT/block/fdN/device/cmos, the type the BIOS setup gives), else
// from the driver (FDGETDRVTYP on `descriptor`, when it is 0 or more).
[[nodiscard]] FloppyDriveType floppyDriveType(dev_t device, int descriptor, const std::string& sysRoot = "/sys");
// The CMOS number of a drive type (1 to 6) as the type; Unknown for any other.
[[nodiscard]] FloppyDriveType driveTypeOfCmos(int cmos);
// "3.5-inch 1.44 MB drive"; "drive of unknown type".
const char* driveTypeText(FloppyDriveType type);

// Whether a drive of `type` can format and read a diskette of `format` (an unknown type: any).
[[nodiscard]] bool driveTakes(FloppyDriveType type, const format::DiskFormat& format);
// What a new diskette in such a drive is formatted as: 360 KB in a 360 KB or 1.2 MB drive, 720 KB
// in a 720 KB drive, 1.44 MB in a 1.44 MB or 2.88 MB drive; nullptr for an unknown type.
[[nodiscard]] const format::DiskFormat* driveFormat(FloppyDriveType type);

// The end of a low-level format.
struct LowLevelFormat {
    bool complete = false;
    bool interrupted = false;  // by a signal, after the track in progress
    uint32_t tracksDone = 0;   // formatted (and, when complete, read back)
    std::string error;         // why it stopped: the track named by cylinder and head
    double seconds = 0;
};

// Formats every track of `format` on the floppy controller drive opened as `target` (for
// writing, exclusively): the driver is given the format's whole geometry (FDSETPRM), each track of
// each head is formatted (FDFMTBEG, FDFMTTRK, FDFMTEND), and then every track is read back past
// the page cache. The first track that does not format or read back stops it.
[[nodiscard]] LowLevelFormat formatTracks(const Target& target, FloppyDriveType type, const format::DiskFormat& format);

}  // namespace drive
