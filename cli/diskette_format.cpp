/*
 * Formats a diskette on a block device in three steps: open the device, decide on a format, carry
 * it out. openForFormat gives a FormatTarget, whose `target` goes to planFormat, and the resulting
 * FormatPlan drives formatDevice. planFormat leaves the plan's `unread` at false while
 * formatDevice reads it, so the flag has to be carried over from the FormatTarget between those
 * two calls. The two line functions only build text for before and after the work.
 */
#include "cli/diskette_format.h"

#include "drive/blank_diskette.h"
#include "drive/interruption.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include "drive/drives.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include <cstdio>

namespace cli {

namespace {

using host::quoted;
using selffile::formatName;

}  // namespace

// Tries the ordinary open first, so a drive with a readable diskette comes back with `unread`
// false. When the second attempt is ruled out or fails as well, the caller gets the error of the
// first open, which tells what is wrong with the path as given.
host::Result<FormatTarget> openForFormat(const std::string& path) {
    host::Result<drive::Target> opened = drive::Target::open(path, drive::Access::Write);
    if (opened) return FormatTarget{std::move(opened).value(), false};
    struct stat named;
    // The order matters: `named` is filled by stat before its mode and device number are looked
    // at. Any error but ENXIO, and any device off the floppy controller, ends here without a
    // second open.
    if (opened.error().systemError != ENXIO || ::stat(path.c_str(), &named) != 0 || !S_ISBLK(named.st_mode) ||
        !drive::onFloppyController(named.st_rdev)) {
        return opened.error();
    }
    host::Result<drive::Target> again = drive::Target::open(path, drive::Access::Write, O_NDELAY);
    if (!again) return opened.error();
    // The path was looked up twice, so the device now open need not be the one that stat saw. The
    // open descriptor itself is asked again before it is accepted as a floppy drive.
    const host::Result<struct stat> status = again->descriptor().status();
    if (!status || !drive::onFloppyController(status->st_rdev)) return opened.error();
    return FormatTarget{std::move(again).value(), true};
}

std::string formatTargetLine(const FormatTarget& opened) {
    const drive::Target& target = opened.target;
    if (!opened.unread) return drive::targetLine(target.path(), target.descriptor(), target.bytes());
    const host::Result<struct stat> status = target.descriptor().status();
    // The description falls back to plain "floppy drive" when the descriptor's status fails or the
    // device number matches no known drive. The size is left out, since the driver has read no
    // diskette to take it from.
    const std::optional<drive::DriveEntry> entry = status ? drive::driveOf(status->st_rdev) : std::nullopt;
    return host::printable(target.path()) + ": " + (entry ? entry->kindText() : std::string("floppy drive")) +
           ", in which the driver reads no diskette (a new, unformatted one, or none)";
}

// Fails rather than returning a plan without a format: on success `format` is set, and
// formatDevice dereferences it unchecked.
host::Result<FormatPlan> planFormat(const drive::Target& target, const format::DiskFormat* wanted) {
    const struct stat status = TRY(target.descriptor().status());
    FormatPlan plan;
    plan.lowLevel = drive::onFloppyController(status.st_rdev);
    if (plan.lowLevel) {
        plan.driveType = drive::floppyDriveType(status.st_rdev, target.descriptor().get());
        const format::DiskFormat* own = selffile::formatByImageSize(target.bytes());
        // A size that this drive type cannot take is dropped here, so it is not mistaken for the
        // diskette's own format and the choice below moves on to the drive's.
        if (own != nullptr && !drive::driveTakes(plan.driveType, *own)) own = nullptr;
        // With no `wanted`, a diskette read as 737,280 bytes in a drive that takes that size is
        // planned as 720. If its size matches no format, the drive's own format is used, which is
        // null for a type without one.
        plan.format = wanted != nullptr ? wanted : own != nullptr ? own : drive::driveFormat(plan.driveType);
        if (plan.format == nullptr) {
            return host::failure(quoted(target.path()) + " is a " + drive::driveTypeText(plan.driveType) +
                                 " with no diskette format known; give SIZE (360, 720 or 1440)");
        }
        // Chiefly tests `wanted`, which has not yet been held against the drive; the diskette's
        // own format has already passed the same test above.
        if (!drive::driveTakes(plan.driveType, *plan.format)) {
            return host::failure(quoted(target.path()) + " is a " + drive::driveTypeText(plan.driveType) +
                                 ", which cannot format a " + formatName(*plan.format) + " diskette");
        }
        return plan;
    }
    plan.format = wanted != nullptr ? wanted : TRY(target.formatBySize());
    // Writing a file system cannot change the size of the device: 720 wanted (737,280 bytes) on a
    // device of 1,474,560 bytes is refused here, before anything is written.
    if (target.bytes() != plan.format->imageBytes) {
        return host::failure(quoted(target.path()) + " has " + host::groupedNumber(target.bytes()) + " bytes; a " +
                             formatName(*plan.format) + " diskette has exactly " +
                             host::groupedNumber(plan.format->imageBytes) +
                             " (only a drive on the floppy controller formats a diskette to another size)");
    }
    return plan;
}

// The tracks come before the file system, because a low-level format wipes whatever the sectors
// held. Each failure returns at once, so no file system is put on a diskette whose tracks were not
// completed.
int formatDevice(const Subcommand& command, const drive::Target& target, const FormatPlan& plan, uint32_t serial) {
    const format::DiskFormat& format = *plan.format;
    const std::string name = quoted(target.path());
    if (plan.lowLevel) {
        const drive::LowLevelFormat outcome = drive::formatTracks(target, plan.driveType, format);
        // Tested before `complete`, so that a stop by a signal returns the signal's exit status
        // and not ExitFormatFailed.
        if (outcome.interrupted) {
            return command.fail("stopped by " + drive::InterruptionGuard::signalText() + " after " +
                                    std::to_string(outcome.tracksDone) + " tracks: " + name +
                                    " holds no usable file system until it is formatted again",
                                drive::InterruptionGuard::exitStatus());
        }
        if (!outcome.complete && plan.unread) {
            return command.fail(outcome.error + "; the format of " + name +
                                    " stopped there: is there a diskette in the drive, and its write-protect "
                                    "tab closed?",
                                ExitFormatFailed);
        }
        if (!outcome.complete) {
            // A diskette of another density formats without an error and reads back nothing.
            const format::DiskFormat* own = selffile::formatByImageSize(target.bytes());
            // Formats are compared by address, so both pointers must refer to the same shared
            // format objects. With a diskette taken for 1,474,560 bytes and a 720 format asked
            // for, the hint proposes 1440 (1,474,560 / 1024). It stays empty when the size matches
            // no format or the very one being made.
            const std::string density =
                own != nullptr && own != &format
                    ? std::string(" (the drive took the diskette for a ") + formatName(*own) + " one, which a " +
                          formatName(format) + " format may not suit: format it as " +
                          std::to_string(own->imageBytes / 1024) + ", or use a " + formatName(format) + " diskette)"
                    : "";
            return command.fail(outcome.error + "; the format of " + name +
                                    " stopped there and the diskette is not usable: try again, or use another "
                                    "diskette" +
                                    density,
                                ExitFormatFailed);
        }
        const format::DisketteLayout& layout = selffile::layoutOf(format);
        // Tracks are counted per side: 80 cylinders with 2 heads print as 160.
        std::printf("%s: %u tracks formatted and read back in %.1f s\n", host::printable(target.path()).c_str(),
                    unsigned(layout.cylinders) * layout.heads, outcome.seconds);
    } else {
        std::printf("%s: the file system only: a low-level format of a USB floppy drive needs the UFI FORMAT UNIT "
                    "command (Debian's ufiformat), and other devices have none\n",
                    host::printable(target.path()).c_str());
    }
    // Shows the line before the file system is written, and ahead of an error on standard error,
    // even when standard output is a pipe and therefore buffered.
    std::fflush(stdout);
    const host::Status put = drive::putBlankFileSystem(target, format, serial);
    if (!put) return command.fail(put.error().message, ExitFormatFailed);
    return ExitSuccess;
}

std::string formattedLine(const std::string& path, const format::DiskFormat& format, uint32_t serial) {
    return host::printable(path) + ": a blank " + formatName(format) + " diskette, volume serial " +
           drive::volumeSerialText(serial) + ", of the layout that MERVOK.EXE checks";
}

}  // namespace cli
