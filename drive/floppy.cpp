/*
 * Tells which diskettes a floppy controller drive takes, and formats one through the ioctls of the
 * kernel's driver. formatTracks sets the geometry, formats track by track, ends the format, and
 * reads the tracks back only if all that went well. The format requests go through floppyControl,
 * which tries again after a signal, so a stop takes effect between tracks, where InterruptionGuard
 * is asked. Both loops record how they ended in one LowLevelFormat, whose error text and
 * interrupted flag decide whether the next step runs.
 */
#include "drive/floppy.h"

#include "drive/direct_io.h"
#include "drive/interruption.h"
#include "drive/progress.h"
#include "selffile/disk_format.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace drive {

namespace {

// What the controller needs for a format besides its geometry: the gap between sectors when reading
// and writing (gap1) and when formatting (gap2), the data rate and the step rate / head unload
// time; and whether the drive steps twice per cylinder (a 40-track diskette in an 80-track
// drive). These are the standard values of each format.
struct ControllerSetting {
    uint8_t stretch;
    uint8_t gap;
    uint8_t rate;
    uint8_t spec1;
    uint8_t formatGap;
};
constexpr ControllerSetting Setting144 = {0, 0x1B, 0x00, 0xCF, 0x6C};
constexpr ControllerSetting Setting720 = {0, 0x2A, 0x02, 0xDF, 0x50};
constexpr ControllerSetting Setting360 = {0, 0x2A, 0x02, 0xDF, 0x50};
// With double stepping cylinder 10 of the diskette lies at step 20 of the drive. The data rate
// differs from Setting360 because a 1.2 MB drive turns at 360 rpm instead of 300: 250 kbit/s
// become 300.
constexpr ControllerSetting Setting360In1200 = {1, 0x23, 0x01, 0xDF, 0x50};

const ControllerSetting& settingFor(FloppyDriveType type, const format::DiskFormat& format) {
    // Formats are compared by address, so `format` must be an element of DiskFormats itself. A
    // copy of the 1.44 MB entry would fall through to a 360 KB setting.
    if (&format == &format::DiskFormats[format::Format144]) return Setting144;
    if (&format == &format::DiskFormats[format::Format720]) return Setting720;
    return type == FloppyDriveType::Drive1200 ? Setting360In1200 : Setting360;
}

FloppyDriveType typeOfName(const char* name) {
    // The driver names a drive by its own format: "d360", "h1200", "D720", "H1440", "E2880".
    const int kb = std::atoi(name + (name[0] != '\0' ? 1 : 0));
    switch (kb) {
    case 360: return FloppyDriveType::Drive360;
    case 1200: return FloppyDriveType::Drive1200;
    case 720: return FloppyDriveType::Drive720;
    case 1440: return FloppyDriveType::Drive1440;
    case 2880: return FloppyDriveType::Drive2880;
    default: return FloppyDriveType::Unknown;
    }
}

// An ioctl of the floppy driver, tried again when a signal interrupted its wait for the controller
// (it answers EINTR, not a restart): the guard's flag then stops the format after this track.
int floppyControl(int descriptor, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(descriptor, request, argument);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

bool onFloppyController(dev_t device) { return major(device) == FLOPPY_MAJOR; }

FloppyDriveType driveTypeOfCmos(int cmos) {
    switch (cmos) {
    case 1: return FloppyDriveType::Drive360;
    case 2: return FloppyDriveType::Drive1200;
    case 3: return FloppyDriveType::Drive720;
    case 4: return FloppyDriveType::Drive1440;
    case 5:
    case 6: return FloppyDriveType::Drive2880;
    default: return FloppyDriveType::Unknown;
    }
}

FloppyDriveType floppyDriveType(dev_t device, int descriptor, const std::string& sysRoot) {
    std::ifstream cmos(sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
                       "/device/cmos");
    int number = 0;
    if (cmos >> number) {
        const FloppyDriveType type = driveTypeOfCmos(number);
        // A number that stands for no known type does not end the search; the driver is asked
        // next.
        if (type != FloppyDriveType::Unknown) return type;
    }
    floppy_drive_name name{};
    if (descriptor >= 0 && ::ioctl(descriptor, FDGETDRVTYP, name) == 0) {
        // Makes sure that the text ends inside the array before atoi reads it.
        name[sizeof name - 1] = '\0';
        return typeOfName(name);
    }
    return FloppyDriveType::Unknown;
}

const char* driveTypeText(FloppyDriveType type) {
    switch (type) {
    case FloppyDriveType::Drive360: return "5.25-inch 360 KB drive";
    case FloppyDriveType::Drive1200: return "5.25-inch 1.2 MB drive";
    case FloppyDriveType::Drive720: return "3.5-inch 720 KB drive";
    case FloppyDriveType::Drive1440: return "3.5-inch 1.44 MB drive";
    case FloppyDriveType::Drive2880: return "3.5-inch 2.88 MB drive";
    case FloppyDriveType::Unknown: break;
    }
    return "drive of unknown type";
}

bool driveTakes(FloppyDriveType type, const format::DiskFormat& format) {
    // By address again, as in settingFor.
    const bool is360 = &format == &format::DiskFormats[format::Format360];
    switch (type) {
    case FloppyDriveType::Drive360:
    case FloppyDriveType::Drive1200: return is360;
    case FloppyDriveType::Drive720: return &format == &format::DiskFormats[format::Format720];
    case FloppyDriveType::Drive1440:
    // The high-density 3.5-inch drives take both 3.5-inch formats, 720 KB and 1.44 MB.
    case FloppyDriveType::Drive2880: return !is360;
    case FloppyDriveType::Unknown: break;
    }
    // An unknown drive is refused nothing here; whether the format works shows when it is tried.
    return true;
}

const format::DiskFormat* driveFormat(FloppyDriveType type) {
    switch (type) {
    case FloppyDriveType::Drive360:
    // The smaller format also in a 1.2 MB drive, as it is the one that driveTakes allows there.
    // The two functions have to agree.
    case FloppyDriveType::Drive1200: return &format::DiskFormats[format::Format360];
    case FloppyDriveType::Drive720: return &format::DiskFormats[format::Format720];
    case FloppyDriveType::Drive1440:
    case FloppyDriveType::Drive2880: return &format::DiskFormats[format::Format144];
    case FloppyDriveType::Unknown: break;
    }
    return nullptr;
}

LowLevelFormat formatTracks(const Target& target, FloppyDriveType type, const format::DiskFormat& format) {
    const format::DisketteLayout& layout = selffile::layoutOf(format);
    const ControllerSetting& setting = settingFor(type, format);
    const int descriptor = target.descriptor().get();
    // For 1.44 MB: 80 cylinders of 2 heads make 160 tracks, each of 18 sectors of 512 bytes, 9,216
    // bytes.
    const uint32_t tracks = uint32_t{layout.cylinders} * layout.heads;
    const uint32_t trackBytes = uint32_t{layout.sectorsPerTrack} * format::SectorBytes;
    LowLevelFormat outcome;
    const auto started = std::chrono::steady_clock::now();
    // Tracks are counted head by head within a cylinder: with 2 heads, track 5 is cylinder 2, head
    // 1.
    const auto place = [&](uint32_t track) {
        return "cylinder " + std::to_string(track / layout.heads) + ", head " + std::to_string(track % layout.heads);
    };
    // Each return goes through here, so that the time is also set when the format fails or is
    // stopped.
    const auto finish = [&](LowLevelFormat& result) -> LowLevelFormat& {
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    };

    // Has to reach the driver before FDFMTBEG, because the tracks are laid out by the geometry set
    // last. Fields not filled in below stay zero.
    floppy_struct geometry{};
    geometry.size = format.sectorCount;
    geometry.sect = layout.sectorsPerTrack;
    geometry.head = layout.heads;
    geometry.track = layout.cylinders;
    geometry.stretch = setting.stretch;
    geometry.gap = setting.gap;
    geometry.rate = setting.rate;
    geometry.spec1 = setting.spec1;
    geometry.fmt_gap = setting.formatGap;
    if (floppyControl(descriptor, FDSETPRM, &geometry) != 0) {
        outcome.error =
            std::string("the floppy driver refuses the geometry of the format (FDSETPRM): ") + std::strerror(errno);
        return finish(outcome);
    }
    if (floppyControl(descriptor, FDFMTBEG, nullptr) != 0) {
        outcome.error = std::string("the floppy driver does not begin a format (FDFMTBEG): ") + std::strerror(errno);
        return finish(outcome);
    }
    {
        Progress progress("formatting", tracks, trackBytes);
        for (uint32_t track = 0; track < tracks; ++track) {
            // Asked before a track is begun, so that none is left half formatted by a stop.
            if (InterruptionGuard::interrupted()) {
                outcome.interrupted = true;
                break;
            }
            // The fields are device, head and track in this order, where "track" means the
            // cylinder. Swapping the last two would format the wrong place.
            format_descr request{0, track % layout.heads, track / layout.heads};
            if (floppyControl(descriptor, FDFMTTRK, &request) != 0) {
                outcome.error = place(track) + " does not format: " + std::strerror(errno);
                break;
            }
            // A count, not an index: if track 5 fails, 5 tracks are done.
            outcome.tracksDone = track + 1;
            progress.chunkDone(track + 1);
        }
    }
    // Sent after each format that was begun, also a failed or interrupted one, so that the driver
    // leaves its formatting state. Its own error is kept only when there is no earlier one, which
    // is the real cause.
    if (floppyControl(descriptor, FDFMTEND, nullptr) != 0 && outcome.error.empty() && !outcome.interrupted) {
        outcome.error = std::string("the floppy driver does not end the format (FDFMTEND): ") + std::strerror(errno);
    }
    // Tracks may be formatted at this point, but none has been read back, so complete stays false.
    if (!outcome.error.empty() || outcome.interrupted) return finish(outcome);

    // Every track read back past the buffers: a format that the diskette did not take (a 720 KB
    // format on a high-density diskette, for one) formats without an error and reads back none.
    const AlignedBytes buffer = alignedBytes(trackBytes);
    if (buffer == nullptr) {
        outcome.error = std::string("no memory to read the tracks back: ") + std::strerror(ENOMEM);
        return finish(outcome);
    }
    // Past the buffers: O_DIRECT, else the buffers dropped first. A read-back from the buffers
    // would prove nothing of the diskette.
    const bool direct = setDirect(descriptor, true);
    // The buffers are dropped only where O_DIRECT was refused. If neither works, the format ends
    // with an error rather than unproven.
    if (!direct && ::ioctl(descriptor, BLKFLSBUF, 0) != 0) {
        outcome.error = std::string("the tracks cannot be read back past the driver's buffers (BLKFLSBUF): ") +
                        std::strerror(errno);
        return finish(outcome);
    }
    {
        Progress progress("reading the tracks", tracks, trackBytes);
        for (uint32_t track = 0; track < tracks; ++track) {
            if (InterruptionGuard::interrupted()) {
                // tracksDone keeps the full number here, as all tracks were formatted; only
                // complete tells that the read-back was not finished.
                outcome.interrupted = true;
                break;
            }
            // Track 159 of a 1.44 MB diskette starts at 159 x 9,216 = 1,465,344. Offset and count
            // are multiples of the 512-byte sector, though not of DirectAlignmentBytes.
            const host::Status read =
                target.descriptor().readAllAt(buffer.get(), trackBytes, static_cast<off_t>(track) * trackBytes);
            if (!read) {
                // EndedEarly is no errno value that strerror could explain, so a read that ends
                // too soon is worded as an input/output error.
                outcome.error =
                    place(track) + " does not read back after formatting: " +
                    (read.error().systemError == host::EndedEarly ? std::strerror(EIO)
                                                                  : std::strerror(read.error().systemError));
                break;
            }
            progress.chunkDone(track + 1);
        }
    }
    // The descriptor belongs to the target and stays open after this call. With O_DIRECT left on,
    // later reads and writes from unaligned buffers could fail. The loop above leaves by break,
    // not return, so that this line is reached after an error too.
    if (direct) setDirect(descriptor, false);
    outcome.complete = outcome.error.empty() && !outcome.interrupted;
    return finish(outcome);
}

}  // namespace drive
