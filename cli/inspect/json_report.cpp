// The report of `mervok inspect --json`: the facts of the text report as one JSON object, for
// scripts. Numbers are numbers (never grouped), names from the image are printable ASCII as in
// the text report, and a fact that does not apply is absent or null.
#include "cli/inspect/inspection.h"

#include "host/report_text.h"
#include "selffile/disk_format.h"
#include "selffile/self_file.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace inspect {

namespace {

using format::DiskFormat;
using host::printable;
// In the order written, the kind of file first.
using json = nlohmann::ordered_json;
using namespace selffile;

// These words are part of the output that scripts compare, so renaming an enumerator must not
// change them. The switch has no default, which lets a compiler warn when a new kind is not
// handled.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::SelfFile: return "self-file";
    case Kind::Image: return "image";
    case Kind::Neither: return "neither";
    }
    return "";
}

// A null pointer becomes JSON null, so callers may pass a placement for which no format was
// chosen. The library makes an object of a braced list whose items are all pairs starting with a
// string; an item of another shape would turn it into an array.
json formatObject(const DiskFormat* format) {
    if (format == nullptr) return nullptr;
    return {{"name", formatName(*format)}, {"sectors", format->sectorCount}, {"image_bytes", format->imageBytes}};
}

// firstTrailerDifference gives the index of the first wrong byte, or TrailerBytes when all agree.
// That value is one past the last index, so it has to be ruled out before it is used to look up a
// byte.
json selfFileObject(const Examination& examination) {
    const uint32_t difference = firstTrailerDifference(examination.trailerFound);
    json object = {{"trailer_position", examination.placement.trailerPosition},
                   {"trailer_found", difference == format::TrailerBytes}};
    // Set to null first, so the key is there in both cases and keeps its place in the ordered
    // output.
    object["trailer_difference"] = nullptr;
    if (difference != format::TrailerBytes) {
        // Only the first difference is spelled out. With byte 3 wrong, "offset" is 3 and the two
        // values are those at index 3; later differences can be found from "trailer_bytes".
        object["trailer_difference"] = {
            {"offset", difference}, {"found", examination.trailerFound[difference]}, {"expected", Trailer[difference]}};
    }
    object["trailer_bytes"] =
        hexBytesText(std::vector<uint8_t>(examination.trailerFound, examination.trailerFound + format::TrailerBytes));
    object["image_offset"] = examination.placement.imageOffset;
    return object;
}

// Reports the DOS program's decision alone, so it can say that a file is accepted or refused
// whatever kind the report gives it.
json dosProgramObject(const Examination& examination) {
    const DosOutcome outcome = dosOutcome(examination.verdict);
    const bool accepts = examination.verdict == Verdict::Accepted;
    json object = {{"accepts", accepts}, {"explanation", outcome.explanation}};
    // A file that DOS cannot hold never reaches the DOS program: there is no exit code.
    object["exit_code"] = examination.verdict == Verdict::TooLargeForDos ? json(nullptr) : json(outcome.exitCode);
    // An empty string stands for "none" and is written as null. Both arms need their json():
    // without it the expression would be a plain character pointer, and the null pointer would be
    // taken for a string.
    object["exit_note"] = *outcome.exitNote != '\0' ? json(outcome.exitNote) : json(nullptr);
    object["message"] = *outcome.dosMessage != '\0' ? json(outcome.dosMessage) : json(nullptr);
    return object;
}

// A boot sector whose fields give no FAT layout: its first bytes and signature only, as the text
// report shows it.
json bootSectorObject(const ImageFacts& image) {
    const fat::BootSector& boot = image.boot;
    // The two forms have different keys, and "fat_layout" tells a script which one it has. Numbers
    // read from fields that make no layout would look like facts, so they are left out.
    if (!image.bootSectorProblem.empty()) {
        return {{"fat_layout", false},
                {"problem", image.bootSectorProblem},
                {"first_bytes", hexBytesText(image.bootSectorStart)},
                {"boot_signature", boot.signature == fat::BootSignature}};
    }
    // The names are passed with their sizes because they fill fixed fields without a closing zero.
    // The total goes through fat::totalSectors, since FAT has a 16-bit and a 32-bit field for it.
    json object = {
        {"fat_layout", true},
        {"oem_name", printable(boot.oemName, sizeof boot.oemName)},
        {"bytes_per_sector", boot.bytesPerSector},
        {"sectors_per_cluster", boot.sectorsPerCluster},
        {"reserved_sectors", boot.reservedSectors},
        {"fats", boot.fatCount},
        {"sectors_per_fat", boot.sectorsPerFat},
        {"root_entries", boot.rootEntries},
        {"total_sectors", fat::totalSectors(boot)},
        {"media_descriptor", boot.media},
        {"sectors_per_track", boot.sectorsPerTrack},
        {"heads", boot.heads},
        {"hidden_sectors", boot.hiddenSectors},
        {"boot_signature", boot.signature == fat::BootSignature},
    };
    // Only with this signature do the three fields mean anything; otherwise their bytes may belong
    // to boot code. The keys are written either way, as null when they do not apply.
    if (boot.extendedSignature == fat::ExtendedBootSignature) {
        object["volume_serial"] = volumeSerialText(boot);
        object["volume_label"] = printable(boot.volumeLabel, sizeof boot.volumeLabel);
        object["file_system_type"] = printable(boot.fileSystemType, sizeof boot.fileSystemType);
    } else {
        object["volume_serial"] = object["volume_label"] = object["file_system_type"] = nullptr;
    }
    return object;
}

// Lists the entries in the order in which the directory reader gave them and adds up their sizes
// along the way.
json rootDirectoryObject(const fat::RootDirectory& directory) {
    // Started as an array, so an empty directory is written as [] and not as null.
    json entries = json::array();
    // 64 bits wide, because a FAT size has 32 bits and a damaged directory may claim sizes whose
    // sum would overflow that.
    uint64_t totalBytes = 0;
    for (const fat::FileEntry& file : directory.files) {
        const bool folder = (file.attributes & fat::AttributeDirectory) != 0;
        // A date of 0 means that none was recorded and becomes null, while a time of 0 is written
        // as "00:00:00", because it cannot be told from midnight.
        entries.push_back({{"name", printable(file.name)},
                           {"attributes", attributeText(file.attributes)},
                           {"directory", folder},
                           {"size", file.size},
                           {"date", file.date == 0 ? json(nullptr) : json(dateText(file.date))},
                           {"time", timeText(file.time)}});
        totalBytes += file.size;
    }
    json object = {{"entries", entries}, {"total_bytes", totalBytes}};
    object["volume_label"] = directory.volumeLabel.empty() ? json(nullptr) : json(printable(directory.volumeLabel));
    return object;
}

// Serves self-files and raw images alike, so a script finds the same keys under "image" for both.
// "diskette_check" and "file_system" are independent: an image may hold a good FAT file system
// without having the layout of its format.
json imageObject(const ImageFacts& image) {
    json object = {
        {"sha256", image.sha256},
        {"crc32", image.crc32},
        {"boot_sector", bootSectorObject(image)},
        {"diskette_check",
         {{"layout_of_format", image.layoutMismatches.empty()}, {"mismatches", image.layoutMismatches}}},
    };
    // "problem" is present only when "fat" is false, and the cluster count only when it is true.
    if (!image.layout) {
        object["file_system"] = {{"fat", false}, {"problem", image.layoutProblem}};
    } else {
        object["file_system"] = {
            {"fat", true}, {"fat12", image.layout->isFat12}, {"clusters", image.layout->clusterCount}};
    }
    // Null when there is no FAT file system and also when there is one that is not FAT12;
    // "file_system" tells the two apart.
    object["root_directory"] = image.root ? rootDirectoryObject(*image.root) : json(nullptr);
    return object;
}

}  // namespace

// Keys appear in the order of assignment, so moving a statement changes the output. The first ones
// are common to all kinds.
void writeJson(const Inspection& inspection) {
    json report = {{"kind", kindName(inspection.kind)}, {"path", inspection.path}, {"size", inspection.fileBytes}};
    report["block_device"] = inspection.blockDevice;
    // These keys are missing for a file. For a drive, "unreadable_sectors" is written even when it
    // is empty, so [] says that every sector was read.
    if (inspection.blockDevice) {
        report["read"] = inspection.readRoute;
        report["unreadable_sectors"] = inspection.unreadable;
    }
    // Each case uses only the parts that inspectPath fills for that kind; a raw image has no
    // examination, for instance, and so gets no "dos_program".
    switch (inspection.kind) {
    case Kind::SelfFile:
        report["format"] = formatObject(inspection.image.format);
        report["self_file"] = selfFileObject(inspection.examination);
        report["dos_program"] = dosProgramObject(inspection.examination);
        report["image"] = imageObject(inspection.image);
        break;
    case Kind::Image:
        report["format"] = formatObject(inspection.image.format);
        report["image"] = imageObject(inspection.image);
        break;
    case Kind::Neither:
        // For a file too large for DOS the placement is not consulted at all, and the format is
        // null.
        report["format"] = inspection.examination.verdict == Verdict::TooLargeForDos
                               ? json(nullptr)
                               : formatObject(inspection.examination.placement.format);
        // Stands beside "neither" because the two answer different questions: a diskette of a
        // known format that is not carried ends up here whatever the verdict on its trailer was.
        report["dos_program"] = dosProgramObject(inspection.examination);
        report["neither"] = {{"first_bytes", hexBytesText(inspection.firstBytes)}, {"reason", inspection.reason}};
        report["neither"]["contents"] = inspection.contents.empty() ? json(nullptr) : json(inspection.contents);
        // Names the diskette format found by size alone; the "format" above is the one that the
        // examination chose, and the two need not agree.
        report["neither"]["diskette_format"] =
            inspection.otherFormat != nullptr ? json(inspection.otherFormat->name) : json(nullptr);
        break;
    }
    // A path that is not UTF-8 gets U+FFFD for its odd bytes instead of an exception.
    const std::string text = report.dump(2, ' ', false, json::error_handler_t::replace);
    // A C string is enough here: JSON escapes control characters, so a zero byte in a name cannot
    // cut the text short.
    std::printf("%s\n", text.c_str());
}

}  // namespace inspect
