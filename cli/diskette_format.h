// The diskette's format as `mervok format` and `mervok write --format` do it on a block device:
// on the floppy controller every track low-level formatted and read back, then the blank file
// system; on any other block device the file system only.
#pragma once

#include "cli/subcommand.h"
#include "drive/floppy.h"
#include "drive/target.h"
#include "format/self_file.h"

#include <cstdint>
#include <string>

namespace cli {

// A failing track or sector: exit status 3.
constexpr int ExitFormatFailed = 3;

// What the drive takes, for a target on the floppy controller.
struct FormatPlan {
    const format::DiskFormat* format = nullptr;
    bool lowLevel = false;  // on the floppy controller
    drive::FloppyDriveType driveType = drive::FloppyDriveType::Unknown;
    bool unread = false;  // the driver read no diskette in the drive (see openForFormat)
};

// TARGET opened for a format. A drive of the floppy controller in which the driver reads no
// diskette (ENXIO: none, or a new, unformatted one, which a format needs no reading of) is opened
// again without the driver's look (O_NDELAY); `unread` then says so.
struct FormatTarget {
    drive::Target target;
    bool unread = false;
};
[[nodiscard]] host::Result<FormatTarget> openForFormat(const std::string& path);

// The first line of a format: the target named as drives names it, or, unread, the drive alone.
std::string formatTargetLine(const FormatTarget& opened);

// The format of the block device `target` (opened for writing): `wanted` (or nullptr: the
// diskette's own size, else the drive's), refused with a sentence when the drive cannot take it
// or, off the floppy controller, when the device is not exactly its size.
[[nodiscard]] host::Result<FormatPlan> planFormat(const drive::Target& target, const format::DiskFormat* wanted);

// Formats as planned; 0 when done, otherwise the exit status after the message (a failing track,
// a signal). `serial` is the new volume serial.
int formatDevice(const Subcommand& command, const drive::Target& target, const FormatPlan& plan, uint32_t serial);

// The line that says what was made.
std::string formattedLine(const std::string& path, const format::DiskFormat& format, uint32_t serial);

}  // namespace cli
