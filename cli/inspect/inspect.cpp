// mervok inspect: shows what the DOS program will decide of a file (format by size, trailer,
// verdict) and what the carried image holds (boot sector, label, root directory).
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "fat/boot_sector.h"
#include "fat/root_directory.h"
#include "host/digest.h"
#include "host/input_file.h"
#include "host/report_text.h"
#include "selffile/disk_check.h"
#include "selffile/disk_format.h"
#include "selffile/examination.h"
#include "selffile/self_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using format::DiskFormat;
using host::groupedNumber;
using host::hexNumber;
using host::printable;
using namespace selffile;

const char Usage[] =
    "usage: mervok inspect FILE\n"
    "\n"
    "Shows what the DOS program decides of FILE as its self-file: its size, the\n"
    "format chosen by that size, where the trailer is looked for and whether it is\n"
    "there, and where the image begins. Then shows the carried image: its boot\n"
    "sector, volume label and, for FAT12, its root directory, with the image's\n"
    "SHA-256 and CRC-32.\n"
    "\n"
    "  -h, --help     show this text\n"
    "\n"
    "Exit status: 0 when the DOS program would accept FILE, 1 when it would refuse it\n"
    "or FILE cannot be read, 2 for a usage error.\n";


constexpr int LabelColumnWidth = 22;

// One line of the report: a label in a fixed column, then its value.
void field(int indent, const char* label, const std::string& value) {
    std::printf("%*s%-*s%s\n", indent, "", LabelColumnWidth - indent, label, value.c_str());
}

std::string bytesText(uint64_t value) { return groupedNumber(value) + " bytes"; }

std::string positionText(uint32_t value) {
    return groupedNumber(value) + " (" + hexNumber(value) + ")";
}

std::string byteText(uint8_t value) {
    char text[32];
    if (value >= 0x20 && value < 0x7F) {
        std::snprintf(text, sizeof text, "0x%02X ('%c')", value, value);
    } else {
        std::snprintf(text, sizeof text, "0x%02X", value);
    }
    return text;
}

std::string dateText(uint16_t date) {
    if (date == 0) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 0x0Fu,
                  date & 0x1Fu);
    return text;
}

std::string timeText(uint16_t time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 0x3Fu,
                  (time & 0x1Fu) * 2);
    return text;
}

std::string attributeText(uint8_t attributes) {
    std::string text = "-----";
    if (attributes & fat::AttributeReadOnly) text[0] = 'R';
    if (attributes & fat::AttributeHidden) text[1] = 'H';
    if (attributes & fat::AttributeSystem) text[2] = 'S';
    if (attributes & fat::AttributeArchive) text[3] = 'A';
    if (attributes & fat::AttributeDirectory) text[4] = 'D';
    return text;
}

void reportDecision(const std::string& path, const Examination& examination) {
    std::printf("Self-file\n");
    field(2, "File", printable(path));
    field(2, "Size", bytesText(examination.fileBytes));
    if (examination.verdict == Verdict::TooLargeForDos) {
        field(2, "DOS program", dosOutcome(examination.verdict).explanation);
        return;
    }
    const Placement& placement = examination.placement;
    if (placement.format == nullptr) {
        field(2, "Format by size", "none: smaller than " + bytesText(format::DiskFormats[format::Format360].imageBytes));
    } else {
        const DiskFormat& format = *placement.format;
        field(2, "Format by size",
              std::string(formatName(format)) + " (" + groupedNumber(format.sectorCount) + " sectors, " +
                  bytesText(format.imageBytes) + ")");
        field(2, "Trailer position", positionText(placement.trailerPosition));
        if (examination.verdict == Verdict::TrailerBeyondEnd) {
            field(2, "Trailer", "beyond the end of the file (the position wrapped below 0)");
        } else {
            const uint32_t difference = firstTrailerDifference(examination.trailerFound);
            if (difference == format::TrailerBytes) {
                field(2, "Trailer", "found");
            } else {
                field(2, "Trailer",
                      "not found: byte " + std::to_string(difference) + " is " +
                          byteText(examination.trailerFound[difference]) + ", not " +
                          byteText(Trailer[difference]));
                field(2, "Bytes there",
                      "\"" +
                          printable(reinterpret_cast<const char*>(examination.trailerFound),
                                    format::TrailerBytes / 2) +
                          "\" and 16 more");
            }
        }
        field(2, "Image offset", positionText(placement.imageOffset));
    }
    const DosOutcome outcome = dosOutcome(examination.verdict);
    if (examination.verdict == Verdict::Accepted) {
        field(2, "DOS program",
              std::string("accepts it and asks for a ") + formatName(*placement.format) + " diskette");
    } else {
        field(2, "DOS program", outcome.explanation);
        std::string exitText = "exit code " + std::to_string(outcome.exitCode);
        if (*outcome.exitNote != '\0') exitText += std::string(" (") + outcome.exitNote + ")";
        field(2, "", exitText + ", showing");
        field(2, "", std::string("\"") + outcome.dosMessage + "\"");
    }
}

void reportBootSector(const fat::BootSector& boot, const DiskFormat& format) {
    std::printf("\nBoot sector\n");
    field(2, "OEM name", "\"" + printable(boot.oemName, sizeof boot.oemName) + "\"");
    field(2, "Bytes per sector", std::to_string(boot.bytesPerSector));
    field(2, "Sectors per cluster", std::to_string(boot.sectorsPerCluster));
    field(2, "Reserved sectors", std::to_string(boot.reservedSectors));
    field(2, "FATs",
          std::to_string(boot.fatCount) + " of " + std::to_string(boot.sectorsPerFat) + " sectors");
    field(2, "Root entries", std::to_string(boot.rootEntries));
    field(2, "Total sectors",
          groupedNumber(fat::totalSectors(boot)));
    char media[8];
    std::snprintf(media, sizeof media, "0x%02X", boot.media);
    field(2, "Media descriptor", media);
    field(2, "Sectors per track", std::to_string(boot.sectorsPerTrack));
    field(2, "Heads", std::to_string(boot.heads));
    field(2, "Hidden sectors", std::to_string(boot.hiddenSectors));
    if (boot.extendedSignature == fat::ExtendedBootSignature) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%04X-%04X",
                      static_cast<unsigned>(boot.volumeSerial >> 16),
                      static_cast<unsigned>(boot.volumeSerial & 0xFFFF));
        field(2, "Volume serial", serial);
        field(2, "Volume label",
              "\"" + printable(boot.volumeLabel, sizeof boot.volumeLabel) + "\"");
        field(2, "File system type",
              "\"" + printable(boot.fileSystemType, sizeof boot.fileSystemType) + "\"");
    }
    field(2, "Boot signature", boot.signature == fat::BootSignature ? "present (55 AA)" : "missing");

    const std::vector<std::string> mismatches = layoutMismatches(boot, format);
    if (mismatches.empty()) {
        field(2, "Diskette check", std::string("the layout of a ") + formatName(format) + " diskette");
    } else {
        field(2, "Diskette check",
              std::string("not the layout of a ") + formatName(format) + " diskette:");
        for (const std::string& mismatch : mismatches)
            field(2, "", mismatch);
    }
}

void reportRootDirectory(const fat::RootDirectory& directory) {
    std::printf("\nRoot directory\n");
    field(2, "Volume label",
          directory.volumeLabel.empty() ? "none" : printable(directory.volumeLabel));
    if (directory.files.empty()) {
        std::printf("  no files\n");
        return;
    }
    std::printf("  %-12s  %-5s  %13s  %-10s  %s\n", "Name", "Attr", "Size", "Date", "Time");
    uint64_t totalBytes = 0;
    for (const fat::FileEntry& file : directory.files) {
        std::printf("  %-12s  %-5s  %13s  %-10s  %s\n", printable(file.name).c_str(),
                    attributeText(file.attributes).c_str(),
                    (file.attributes & fat::AttributeDirectory) ? "<DIR>"
                                                           : groupedNumber(file.size).c_str(),
                    dateText(file.date).c_str(), timeText(file.time).c_str());
        totalBytes += file.size;
    }
    std::printf("  %s %s, %s\n", groupedNumber(directory.files.size()).c_str(),
                directory.files.size() == 1 ? "entry" : "entries", bytesText(totalBytes).c_str());
}

// What the image holds: everything the DOS program would write, the file's last N sectors.
host::Status reportImage(const host::InputFile& file, const Examination& examination) {
    const DiskFormat& format = *examination.placement.format;
    std::vector<uint8_t> image(format.imageBytes);
    TRY(file.readAt(examination.placement.imageOffset, image.data(), image.size()));
    field(2, "Image SHA-256", host::sha256Text(image.data(), image.size()));
    field(2, "Image CRC-32", host::crc32Text(image.data(), image.size()));
    fat::BootSector boot;
    std::memcpy(&boot, image.data(), sizeof boot);
    reportBootSector(boot, format);

    const host::Result<fat::VolumeLayout> layout = fat::imageLayout(boot, format.imageBytes);
    if (!layout) {
        std::printf("\nNo FAT file system: %s\n", layout.error().message.c_str());
        return {};
    }
    if (!layout->isFat12) {
        std::printf("\nNot FAT12 (%s clusters); no directory listing\n",
                    groupedNumber(layout->clusterCount).c_str());
        return {};
    }
    reportRootDirectory(fat::readRootDirectory(image.data(), format.imageBytes, *layout));
    return {};
}

} // namespace

int inspectCommand(int argc, char** argv) {
    cli::Subcommand command("inspect", Usage);
    std::string path;
    command.operand(path, "FILE");
    if (!command.read(argc, argv)) return command.exitStatus();

    const host::Result<host::InputFile> file = host::InputFile::open(path);
    if (!file) return command.refuse(file.error().message);
    const host::Result<Examination> examination = examineSelfFile(*file);
    if (!examination) return command.refuse(examination.error().message);
    reportDecision(path, *examination);
    if (examination->verdict != Verdict::TooLargeForDos && examination->placement.format != nullptr) {
        const host::Status reported = reportImage(*file, *examination);
        if (!reported) {
            std::fflush(stdout);
            return command.refuse(reported.error().message);
        }
    }
    return examination->verdict == Verdict::Accepted ? cli::ExitSuccess : cli::ExitRefused;
}
