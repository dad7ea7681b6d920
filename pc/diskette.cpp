/*
 * Opens a path, tells from the descriptor's type and size what it holds, and fills a Diskette with
 * the kind, format, offset and descriptors. A regular file whose size matches no image format goes
 * on to the self-file examination, which supplies the format and offset instead. The root
 * directory lookup reads at that offset and dereferences the format, so it needs a Diskette that
 * was opened successfully.
 */
#include "pc/diskette.h"

#include "fat/root_directory.h"
#include "host/report_text.h"
#include "selffile/examination.h"
#include "selffile/self_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace pc {

namespace {

using host::quoted;

std::string imageSizes() {
    std::string sizes;
    // The test comes before the decrement, so the unsigned index takes the values from
    // DiskFormatCount - 1 down to 0. The separator depends on what is left: three formats would
    // read "A, B or C bytes".
    for (uint8_t index = format::DiskFormatCount; index-- > 0;) {
        sizes += host::groupedNumber(format::DiskFormats[index].imageBytes);
        sizes += index == 0 ? "" : index == 1 ? " or " : ", ";
    }
    return sizes + " bytes";
}

// A file that is not an image must be a self-file that the DOS program goes on with; then its
// image is the one that the DOS program would write.
host::Status placeCarriedImage(const std::string& path, uint64_t fileBytes, Diskette& diskette) {
    const std::string notAnImage = quoted(path) + " is neither a diskette image (" + imageSizes() + ") nor a self-file";
    const host::Result<selffile::Examination> examined = selffile::examineSelfFile(diskette.reading, fileBytes);
    // An error means that the examination itself failed; a file that was examined and refused
    // comes back as a verdict and gets its own message below.
    if (!examined) return examined.error().within("cannot read " + quoted(path));
    const selffile::Verdict verdict = examined->verdict;
    if (verdict == selffile::Verdict::TooLargeForDos) return host::failure(notAnImage + ": it is too large for DOS");
    if (verdict != selffile::Verdict::Accepted) {
        const selffile::DosOutcome outcome = selffile::dosOutcome(verdict);
        std::string reason = notAnImage + " (the DOS program " + outcome.explanation;
        if (outcome.exitCode != 0) reason += ", exit code " + std::to_string(outcome.exitCode);
        return host::failure(reason + ")");
    }
    // Reached only with an accepted verdict, so a refusal leaves the kind, format and offset as
    // they were.
    diskette.kind = DisketteKind::SelfFile;
    diskette.format = examined->placement.format;
    diskette.offset = examined->placement.imageOffset;
    return {};
}

}  // namespace

host::Result<bool> holdsFile(const Diskette& diskette, const std::string& name) {
    fat::BootSector boot;
    // The offset is 0 for an image file or a block device; for a self-file it leads to the boot
    // sector of the carried image.
    TRY(diskette.reading.readAllAt(&boot, sizeof boot, diskette.offset));
    const host::Result<fat::VolumeLayout> layout = fat::imageLayout(boot, diskette.format->imageBytes);
    // A volume that is missing or not FAT12 is an answer, false; only a failed read is an error.
    if (!layout || !layout->isFat12) return false;
    // Everything up to the first cluster: the boot sector, the FATs and the root directory.
    std::vector<uint8_t> head(uint64_t{layout->firstDataSector} * layout->sectorBytes);
    TRY(diskette.reading.readAllAt(head.data(), head.size(), diskette.offset));
    const fat::RootDirectory root = fat::readRootDirectory(head.data(), head.size(), *layout);
    // The names are compared exactly, so `name` must be spelled as readRootDirectory gives it, in
    // the same case.
    return std::any_of(root.files.begin(), root.files.end(),
                       [&name](const fat::FileEntry& file) { return file.name == name; });
}

host::Result<Diskette> openDiskette(const std::string& path, DisketteAccess access) {
    Diskette diskette;
    diskette.access = access;
    // Not blocking: a FIFO's open would wait for a writer. It is refused as soon as it is known.
    host::Result<host::Descriptor> opened = host::Descriptor::open(path, O_RDONLY | O_NONBLOCK);
    if (!opened) return opened.error().within("cannot open " + quoted(path));
    diskette.reading = std::move(opened.value());
    const host::Result<struct stat> examined = diskette.reading.status();
    if (!examined) return examined.error().within("cannot examine " + quoted(path));
    const struct stat& status = examined.value();
    // Taken from the descriptor, not from the path, so that a later open of the same name can be
    // checked against it.
    diskette.identity = host::FileIdentity::of(status);

    uint64_t bytes = 0;
    if (S_ISBLK(status.st_mode)) {
        diskette.kind = DisketteKind::BlockDevice;
        // On Linux, st_size is 0 for a block device, so its size has to come from the driver.
        if (::ioctl(diskette.reading.get(), BLKGETSIZE64, &bytes) != 0)
            return host::systemFailure("cannot learn the size of " + quoted(path));
    } else if (S_ISREG(status.st_mode)) {
        bytes = static_cast<uint64_t>(status.st_size);
    } else {
        return host::failure(quoted(path) +
                             (S_ISDIR(status.st_mode) ? " is a folder" : " is neither a file nor a block device"));
    }
    // The descriptor that QEMU inherits reads as any other: the flag has served its purpose.
    if (::fcntl(diskette.reading.get(), F_SETFL, 0) != 0) return host::systemFailure("cannot prepare " + quoted(path));

    diskette.format = selffile::formatByImageSize(bytes);
    // No format has this size. That is final for a block device, while a regular file may still
    // carry an image; on success placeCarriedImage has set the format, so it is not null from here
    // on.
    if (diskette.format == nullptr) {
        if (diskette.kind == DisketteKind::BlockDevice)
            return host::failure(quoted(path) + " holds " + host::groupedNumber(bytes) + " bytes, not a diskette of " +
                                 imageSizes());
        TRY(placeCarriedImage(path, bytes, diskette));
    }

    if (access == DisketteAccess::Writable) {
        // This check has to follow the size check: a regular file begins as ImageFile by default
        // and becomes SelfFile only in placeCarriedImage.
        if (diskette.kind != DisketteKind::ImageFile) {
            return host::failure("--writable is for an image file only: " + quoted(path) + " is " +
                                 (diskette.kind == DisketteKind::BlockDevice ? "a block device" : "a self-file") +
                                 ", always booted read-only");
        }
        // The same file by both descriptors, or the name was changed in between.
        opened = host::Descriptor::open(path, O_RDWR);
        if (!opened) return opened.error().within("cannot open " + quoted(path) + " for writing");
        const host::Result<struct stat> again = opened->status();
        if (!again) return again.error().within("cannot examine " + quoted(path));
        if (!diskette.identity.names(again.value()))
            return host::failure(quoted(path) + " was replaced while it was opened");
        // Set only for Writable. Otherwise it stays invalid, and Qemu::start passes -1 for it,
        // which makes the drive read-only.
        diskette.writing = std::move(opened.value());
    }
    return diskette;
}

}  // namespace pc
