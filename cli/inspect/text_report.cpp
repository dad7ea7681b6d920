// The report of `mervok inspect` as a person reads it: labels in a column, then their values.
#include "cli/inspect/inspection.h"
#include "drive/transfer.h"

#include "host/report_text.h"
#include "selffile/disk_format.h"
#include "selffile/self_file.h"

#include <cstdio>
#include <string>

namespace inspect {

namespace {

using format::DiskFormat;
using host::groupedNumber;
using host::hexNumber;
using host::printable;
using namespace selffile;

// The width counts the indent, so values line up whatever the indent is. The longest label,
// "Sectors per cluster", takes 2 + 19 = 21 columns and leaves one blank; a longer one would push
// its value out of line, since the padding does not cut.
constexpr int LabelColumnWidth = 22;

// One line of the report: a label in a fixed column, then its value.
void field(int indent, const char* label, const std::string& value) {
    // The first %*s prints an empty string padded to `indent` blanks. An empty label gives a
    // continuation line, its value under the one above. The value is an argument and not the
    // format, so a percent sign in a path prints as it is.
    std::printf("%*s%-*s%s\n", indent, "", LabelColumnWidth - indent, label, value.c_str());
}

std::string bytesText(uint64_t value) { return groupedNumber(value) + " bytes"; }

std::string positionText(uint32_t value) { return groupedNumber(value) + " (" + hexNumber(value) + ")"; }

// Printable ASCII shows its character too: 0x4D gives "0x4D ('M')", while 0x00 gives just "0x00",
// which keeps control bytes off the terminal.
std::string byteText(uint8_t value) {
    char text[32];
    if (value >= 0x20 && value < 0x7F) {
        std::snprintf(text, sizeof text, "0x%02X ('%c')", value, value);
    } else {
        std::snprintf(text, sizeof text, "0x%02X", value);
    }
    return text;
}

std::string formatText(const DiskFormat& format) {
    return std::string(formatName(format)) + " (" + groupedNumber(format.sectorCount) + " sectors, " +
           bytesText(format.imageBytes) + ")";
}

// Needs an examination whose size matched a format, because `placement.format` is dereferenced
// without a test. The trailer may still be missing and the verdict a refusal: both are reported
// here.
void reportDecision(const Inspection& inspection) {
    const Examination& examination = inspection.examination;
    const Placement& placement = examination.placement;
    std::printf("Self-file\n");
    field(2, "File", printable(inspection.path));
    field(2, "Size", bytesText(examination.fileBytes));
    field(2, "Format by size", formatText(*placement.format));
    field(2, "Trailer position", positionText(placement.trailerPosition));
    // The index of the first byte that differs from the trailer, or TrailerBytes when none does.
    // Only a smaller value may index the two arrays below.
    const uint32_t difference = firstTrailerDifference(examination.trailerFound);
    if (difference == format::TrailerBytes) {
        field(2, "Trailer", "found");
    } else {
        field(2, "Trailer",
              "not found: byte " + std::to_string(difference) + " is " +
                  byteText(examination.trailerFound[difference]) + ", not " + byteText(Trailer[difference]));
        // The first half of the bytes is shown as text. The "16 more" is fixed wording for the
        // other half, so it must change if TrailerBytes does.
        field(2, "Bytes there",
              "\"" + printable(reinterpret_cast<const char*>(examination.trailerFound), format::TrailerBytes / 2) +
                  "\" and 16 more");
    }
    field(2, "Image offset", positionText(placement.imageOffset));
    // The wording below follows the verdict and not the trailer comparison above. A refusal takes
    // three lines: the explanation, then the exit code and the message under it with empty labels.
    const DosOutcome outcome = dosOutcome(examination.verdict);
    if (examination.verdict == Verdict::Accepted) {
        field(2, "DOS program",
              std::string("accepts it and asks for a ") + formatName(*placement.format) + " diskette");
    } else {
        field(2, "DOS program", outcome.explanation);
        field(2, "", exitCodeText(outcome) + ", showing");
        field(2, "", std::string("\"") + outcome.dosMessage + "\"");
    }
}

// A raw image is a diskette as it is; the DOS program has nothing to say of it.
void reportRawImage(const Inspection& inspection) {
    std::printf("Diskette image\n");
    if (inspection.blockDevice) {
        field(2, "Device", printable(inspection.path) + " (a block device, read " + inspection.readRoute + ")");
    } else {
        field(2, "File", printable(inspection.path));
    }
    field(2, "Size", bytesText(inspection.fileBytes));
    field(2, "Format by size", formatText(*inspection.image.format));
    // Tells the reader that these sectors hold zeros in the image reported here, not what the
    // diskette has.
    if (!inspection.unreadable.empty()) {
        field(2, "Unreadable",
              drive::sectorListText(*inspection.image.format, inspection.unreadable) + " (zeros here)");
    }
    field(2, "Self-file", "none: 'mervok pack IMAGE -o SELF.EXE' makes one of it");
}

// The diskette check's verdict on the boot sector.
void reportDisketteCheck(const ImageFacts& image) {
    const char* name = formatName(*image.format);
    // An empty list of mismatches is the pass. Otherwise each one gets its own line in the value
    // column.
    if (image.layoutMismatches.empty()) {
        field(2, "Diskette check", std::string("the layout of a ") + name + " diskette");
    } else {
        field(2, "Diskette check", std::string("not the layout of a ") + name + " diskette:");
        for (const std::string& mismatch : image.layoutMismatches) field(2, "", mismatch);
    }
}

void reportBootSector(const ImageFacts& image) {
    const fat::BootSector& boot = image.boot;
    std::printf("\nBoot sector\n");
    // Returns before any decoded field is printed. The diskette check still runs, since its
    // mismatches are kept apart from this problem.
    if (!image.bootSectorProblem.empty()) {
        // Its fields are bytes without a meaning: only the bytes, the signature and the check.
        field(2, "FAT layout", "none: " + image.bootSectorProblem);
        field(2, "First bytes", hexBytesText(image.bootSectorStart));
        field(2, "Boot signature", boot.signature == fat::BootSignature ? "present (55 AA)" : "missing");
        reportDisketteCheck(image);
        return;
    }
    // The names in a boot sector are fixed-length fields padded with blanks, without a terminating
    // zero, so their size is passed along.
    field(2, "OEM name", "\"" + printable(boot.oemName, sizeof boot.oemName) + "\"");
    field(2, "Bytes per sector", std::to_string(boot.bytesPerSector));
    field(2, "Sectors per cluster", std::to_string(boot.sectorsPerCluster));
    field(2, "Reserved sectors", std::to_string(boot.reservedSectors));
    field(2, "FATs", std::to_string(boot.fatCount) + " of " + std::to_string(boot.sectorsPerFat) + " sectors");
    field(2, "Root entries", std::to_string(boot.rootEntries));
    field(2, "Total sectors", groupedNumber(fat::totalSectors(boot)));
    char media[8];
    std::snprintf(media, sizeof media, "0x%02X", boot.media);
    field(2, "Media descriptor", media);
    field(2, "Sectors per track", std::to_string(boot.sectorsPerTrack));
    field(2, "Heads", std::to_string(boot.heads));
    field(2, "Hidden sectors", std::to_string(boot.hiddenSectors));
    // The serial, label and type exist only when this signature says so. Without it the same bytes
    // may belong to boot code, so they are left out.
    if (boot.extendedSignature == fat::ExtendedBootSignature) {
        field(2, "Volume serial", volumeSerialText(boot));
        field(2, "Volume label", "\"" + printable(boot.volumeLabel, sizeof boot.volumeLabel) + "\"");
        field(2, "File system type", "\"" + printable(boot.fileSystemType, sizeof boot.fileSystemType) + "\"");
    }
    field(2, "Boot signature", boot.signature == fat::BootSignature ? "present (55 AA)" : "missing");
    reportDisketteCheck(image);
}

void reportRootDirectory(const fat::RootDirectory& directory) {
    std::printf("\nRoot directory\n");
    field(2, "Volume label", directory.volumeLabel.empty() ? "none" : printable(directory.volumeLabel));
    if (directory.files.empty()) {
        std::printf("  no files\n");
        return;
    }
    // These widths must match those of the rows below. Twelve columns hold an 8.3 name with its
    // dot, and thirteen hold the largest 32-bit size with its separators.
    std::printf("  %-12s  %-5s  %13s  %-10s  %s\n", "Name", "Attr", "Size", "Date", "Time");
    // 64 bits wide, so that adding up 32-bit file sizes cannot wrap.
    uint64_t totalBytes = 0;
    for (const fat::FileEntry& file : directory.files) {
        // The temporary strings behind these c_str() pointers live until the end of the whole
        // statement, so they are still there when printf reads them.
        std::printf("  %-12s  %-5s  %13s  %-10s  %s\n", printable(file.name).c_str(),
                    attributeText(file.attributes).c_str(),
                    (file.attributes & fat::AttributeDirectory) ? "<DIR>" : groupedNumber(file.size).c_str(),
                    dateText(file.date).c_str(), timeText(file.time).c_str());
        totalBytes += file.size;
    }
    // The count takes in directories as well, hence "entries" and not "files".
    std::printf("  %s %s, %s\n", groupedNumber(directory.files.size()).c_str(),
                directory.files.size() == 1 ? "entry" : "entries", bytesText(totalBytes).c_str());
}

// What the image holds: everything the DOS program would write, or the raw image itself.
void reportImage(const ImageFacts& image) {
    // The two digests continue the section that the caller has begun, before the boot sector opens
    // its own. `image.root` is dereferenced only in the last case, after a layout was found and it
    // is FAT12.
    field(2, "Image SHA-256", image.sha256);
    field(2, "Image CRC-32", image.crc32);
    reportBootSector(image);
    if (!image.layout) {
        // Said once: a boot sector without a layout has said it already.
        if (image.bootSectorProblem.empty()) std::printf("\nNo FAT file system: %s\n", image.layoutProblem.c_str());
    } else if (!image.layout->isFat12) {
        std::printf("\nNot FAT12 (%s clusters); no directory listing\n",
                    groupedNumber(image.layout->clusterCount).c_str());
    } else {
        reportRootDirectory(*image.root);
    }
}

// One line: what the file is, and why it is neither a self-file nor an image.
void reportNeither(const Inspection& inspection) {
    // Builds the line from the left: path and size, then the first bytes and the guess at the
    // contents, each only if there is one. An empty file thus gets no "beginning".
    std::string text = host::quoted(inspection.path) + ": " + bytesText(inspection.fileBytes);
    if (!inspection.firstBytes.empty()) text += " beginning " + hexBytesText(inspection.firstBytes);
    if (!inspection.contents.empty()) text += " (" + inspection.contents + ")";
    // A non-null `otherFormat` changes only the wording: the file is then said to be no image that
    // MERVOK writes, rather than no diskette image at all.
    if (inspection.otherFormat != nullptr) {
        std::printf("%s: no self-file, and no image that MERVOK writes: %s\n", text.c_str(), inspection.reason.c_str());
        return;
    }
    std::printf("%s: neither a self-file nor a diskette image: %s\n", text.c_str(), inspection.reason.c_str());
}

}  // namespace

// The kind decides which parts of the inspection are read. A self-file has its image reported even
// when the DOS program would refuse it. With no default case, a compiler can warn when Kind gains
// a value.
void writeText(const Inspection& inspection) {
    switch (inspection.kind) {
    case Kind::SelfFile:
        reportDecision(inspection);
        reportImage(inspection.image);
        break;
    case Kind::Image:
        reportRawImage(inspection);
        reportImage(inspection.image);
        break;
    case Kind::Neither: reportNeither(inspection); break;
    }
}

}  // namespace inspect
