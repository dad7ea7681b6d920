#include "cli/diskette_format.h"

#include "drive/blank_diskette.h"
#include "drive/interruption.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <sys/stat.h>

#include <cstdio>

namespace cli {

namespace {

using host::quoted;
using selffile::formatName;

} // namespace

host::Result<FormatPlan> planFormat(const drive::Target& target, const format::DiskFormat* wanted) {
    const struct stat status = TRY(target.descriptor().status());
    FormatPlan plan;
    plan.lowLevel = drive::onFloppyController(status.st_rdev);
    if (plan.lowLevel) {
        plan.driveType = drive::floppyDriveType(status.st_rdev, target.descriptor().get());
        const format::DiskFormat* own = selffile::formatByImageSize(target.bytes());
        if (own != nullptr && !drive::driveTakes(plan.driveType, *own)) own = nullptr;
        plan.format = wanted != nullptr ? wanted : own != nullptr ? own : drive::driveFormat(plan.driveType);
        if (plan.format == nullptr) {
            return host::failure(quoted(target.path()) + " is a " + drive::driveTypeText(plan.driveType) +
                                 " with no diskette format known; give SIZE (360, 720 or 1440)");
        }
        if (!drive::driveTakes(plan.driveType, *plan.format)) {
            return host::failure(quoted(target.path()) + " is a " + drive::driveTypeText(plan.driveType) +
                                 ", which cannot format a " + formatName(*plan.format) + " diskette");
        }
        return plan;
    }
    plan.format = wanted != nullptr ? wanted : TRY(target.formatBySize());
    if (target.bytes() != plan.format->imageBytes) {
        return host::failure(quoted(target.path()) + " has " + host::groupedNumber(target.bytes()) + " bytes; a " +
                             formatName(*plan.format) + " diskette has exactly " +
                             host::groupedNumber(plan.format->imageBytes) +
                             " (only a drive on the floppy controller formats a diskette to another size)");
    }
    return plan;
}

int formatDevice(const Subcommand& command, const drive::Target& target, const FormatPlan& plan, uint32_t serial) {
    const format::DiskFormat& format = *plan.format;
    const std::string name = quoted(target.path());
    if (plan.lowLevel) {
        const drive::LowLevelFormat outcome = drive::formatTracks(target, plan.driveType, format);
        if (outcome.interrupted) {
            return command.fail("stopped by " + drive::InterruptionGuard::signalText() + " after " +
                                    std::to_string(outcome.tracksDone) + " tracks: " + name +
                                    " holds no usable file system until it is formatted again",
                                drive::InterruptionGuard::exitStatus());
        }
        if (!outcome.complete) {
            // A diskette of another density formats without an error and reads back nothing.
            const format::DiskFormat* own = selffile::formatByImageSize(target.bytes());
            const std::string density =
                own != nullptr && own != &format
                    ? std::string(" (the drive took the diskette for a ") + formatName(*own) + " one, which a " +
                          formatName(format) + " format may not suit: format it as " +
                          std::to_string(own->imageBytes / 1024) + ", or use a " + formatName(format) + " diskette)"
                    : "";
            return command.fail(outcome.error + "; the format of " + name +
                                    " stopped there and the diskette is not usable: try again, or use another "
                                    "diskette" + density,
                                ExitFormatFailed);
        }
        const format::DisketteLayout& layout = selffile::layoutOf(format);
        std::printf("%s: %u tracks formatted and read back in %.1f s\n", host::printable(target.path()).c_str(),
                    unsigned(layout.cylinders) * layout.heads, outcome.seconds);
    } else {
        std::printf("%s: the file system only: a low-level format of a USB floppy drive needs the UFI FORMAT UNIT "
                    "command (Debian's ufiformat), and other devices have none\n",
                    host::printable(target.path()).c_str());
    }
    std::fflush(stdout);
    const host::Status put = drive::putBlankFileSystem(target, format, serial);
    if (!put) return command.fail(put.error().message, ExitFormatFailed);
    return ExitSuccess;
}

std::string formattedLine(const std::string& path, const format::DiskFormat& format, uint32_t serial) {
    return host::printable(path) + ": a blank " + formatName(format) + " diskette, volume serial " +
           drive::volumeSerialText(serial) + ", of the layout that MERVOK.EXE checks";
}

} // namespace cli
