/*
 * Gathers all facts about one path into an Inspection and prints nothing itself. inspectPath tries
 * the possible kinds in a fixed order: block device, file of exactly an image's size, self-file,
 * and at last neither. The order matters, since each step relies on the earlier ones having been
 * ruled out. A diskette image, wherever it came from, goes through imageFacts; a file that is
 * neither gets its description from contentsOf and reasonFor. The small text functions turn raw
 * FAT values into the strings that reports show.
 */
#include "cli/inspect/inspection.h"

#include "cli/source_device.h"
#include "drive/in_use.h"
#include "host/digest.h"
#include "host/input_file.h"
#include "host/report_text.h"
#include "selffile/disk_check.h"
#include "selffile/disk_format.h"
#include "selffile/executable.h"
#include "selffile/self_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace inspect {

namespace {

using format::DiskFormat;
using host::groupedNumber;
using selffile::Verdict;

// As many bytes as a person compares at a glance with a hex dump.
constexpr size_t FirstBytesShown = 8;
// A boot sector's jump (3 bytes) and OEM name (8).
constexpr size_t BootSectorStartShown = 11;

// `bytes` has to hold the whole image, because the boot sector is copied from its front and the
// root directory is looked up in it by format.imageBytes. The facts keep the address of `format`,
// not a copy, so it has to outlive them.
ImageFacts imageFacts(const std::vector<uint8_t>& bytes, const DiskFormat& format) {
    ImageFacts facts;
    facts.format = &format;
    facts.sha256 = host::sha256Text(bytes.data(), bytes.size());
    facts.crc32 = host::crc32Text(bytes.data(), bytes.size());
    // Copied, not cast: a byte vector promises no alignment for the structure, and the copy stays
    // valid after the bytes are gone.
    std::memcpy(&facts.boot, bytes.data(), sizeof facts.boot);
    // Two different questions are asked of the boot sector. This one is whether its fields
    // describe any FAT layout; imageLayout further down also takes the image's size into account.
    // An image can therefore have no bootSectorProblem and still have a layoutProblem.
    const host::Result<fat::VolumeLayout> described = fat::describedLayout(facts.boot);
    if (!described) facts.bootSectorProblem = described.error().message;
    facts.bootSectorStart.assign(bytes.begin(), bytes.begin() + BootSectorStartShown);
    facts.layoutMismatches = selffile::layoutMismatches(facts.boot, format);
    const host::Result<fat::VolumeLayout> layout = fat::imageLayout(facts.boot, format.imageBytes);
    if (!layout) {
        facts.layoutProblem = layout.error().message;
        // `layout` and `root` stay without a value, which the reports take as "no file system".
        return facts;
    }
    facts.layout = *layout;
    if (layout->isFat12) facts.root = fat::readRootDirectory(bytes.data(), format.imageBytes, *layout);
    return facts;
}

// What the bytes of a file that is neither look like, where they say anything: `bytes` are the
// whole file when it is smaller than the smallest image, else its first sector.
std::string contentsOf(const std::vector<uint8_t>& bytes, bool whole) {
    // Needs the whole file, as a first sector cannot show that nothing follows. It also comes
    // before the MZ test, which looks at two bytes only and would give the vaguer answer.
    if (whole && selffile::checkBareExecutable(bytes.data(), bytes.size())) {
        return "the bare MERVOK executable, without an image";
    }
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return "a DOS executable";
    if (bytes.size() >= sizeof(fat::BootSector)) {
        fat::BootSector boot;
        std::memcpy(&boot, bytes.data(), sizeof boot);
        // The signature alone proves little, since other boot records end with it too, so the
        // fields have to make sense as well.
        if (boot.signature == fat::BootSignature && fat::describedLayout(boot)) return "a FAT boot sector";
    }
    // all_of is true for an empty range; without the first test an empty file would be said to
    // hold zero bytes only.
    if (!bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; })) {
        return whole ? "zero bytes only" : "zero bytes";
    }
    return "";
}

// Gives the second half of a sentence about the file. inspectPath calls it only when the file is
// neither a self-file nor of another known diskette format.
std::string reasonFor(const selffile::Examination& examination) {
    const std::string refusal =
        "; the DOS program refuses it with " + exitCodeText(selffile::dosOutcome(examination.verdict));
    switch (examination.verdict) {
    case Verdict::NoImage:
        return "it is smaller than the smallest image (" +
               groupedNumber(format::DiskFormats[format::Format360].imageBytes) + " bytes)" + refusal;
    case Verdict::TrailerBeyondEnd: {
        const DiskFormat& format = *examination.placement.format;
        // For a file of 368,650 bytes measured against the 360 KB format, 368,650 - 368,640 leaves
        // 10 bytes in front of the image. An excess of 1 takes the singular.
        const uint64_t extra = examination.fileBytes - format.imageBytes;
        return "it is " + groupedNumber(extra) + (extra == 1 ? " byte" : " bytes") + " longer than a " +
               selffile::formatName(format) + " image, too few for the " + std::to_string(format::TrailerBytes) +
               "-byte trailer in front of it" + refusal;
    }
    // No exit code is added here: DOS cannot hold such a file, so the DOS program never gets to
    // refuse it.
    case Verdict::TooLargeForDos: return "it has 4 GiB or more, more than DOS can hold in a file";
    // inspectPath has already returned such files as self-files, so these two cases only complete
    // the switch.
    case Verdict::TrailerMismatch:
    case Verdict::Accepted: break;
    }
    return "";
}

}  // namespace

// The FAT date packs the years since 1980 into the top 7 bits, the month into 4 and the day into
// 5: 0x1EAF is 15, 5 and 15, thus "1995-05-15". Impossible months or days from a damaged directory
// are shown as they stand.
std::string dateText(uint16_t date) {
    if (date == 0) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu);
    return text;
}

// Hours take 5 bits, minutes 6, and seconds 5 in steps of two: 0x645C is 12, 34 and 28, thus
// "12:34:56". Zero is not left out as for dates, because it is also midnight.
std::string timeText(uint16_t time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2);
    return text;
}

// Each letter has its fixed place, so columns line up: read-only with archive gives "R--A-". Bits
// without a letter here leave no trace in the text.
std::string attributeText(uint8_t attributes) {
    std::string text = "-----";
    if (attributes & fat::AttributeReadOnly) text[0] = 'R';
    if (attributes & fat::AttributeHidden) text[1] = 'H';
    if (attributes & fat::AttributeSystem) text[2] = 'S';
    if (attributes & fat::AttributeArchive) text[3] = 'A';
    if (attributes & fat::AttributeDirectory) text[4] = 'D';
    return text;
}

// The high half comes first, as DOS shows it: 0x1234ABCD becomes "1234-ABCD".
std::string volumeSerialText(const fat::BootSector& boot) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04X-%04X", static_cast<unsigned>(boot.volumeSerial >> 16),
                  static_cast<unsigned>(boot.volumeSerial & 0xFFFF));
    return serial;
}

// The note may be empty but not null, since its first character is read to decide whether to add
// the brackets.
std::string exitCodeText(const selffile::DosOutcome& outcome) {
    std::string text = "exit code " + std::to_string(outcome.exitCode);
    if (*outcome.exitNote != '\0') text += std::string(" (") + outcome.exitNote + ")";
    return text;
}

std::string hexBytesText(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(digits);
    }
    return text;
}

host::Result<Inspection> inspectPath(const std::string& path) {
    Inspection inspection;
    inspection.path = path;
    // The device reader brings the format and the bytes together, so none of the file steps below
    // apply.
    if (cli::namesBlockDevice(path)) {
        const cli::DeviceImage device = TRY(cli::readDiskDevice(path));
        inspection.kind = Kind::Image;
        inspection.blockDevice = true;
        inspection.readRoute = device.route;
        inspection.unreadable = device.unreadable;
        if (!device.unreadable.empty()) inspection.unreadableText = device.unreadableText();
        inspection.fileBytes = device.bytes.size();
        inspection.image = imageFacts(device.bytes, *device.format);
        return inspection;
    }

    // Comes before the reading: a file that changes meanwhile could give digests and directory
    // entries of different states.
    TRY(drive::checkPathNotBeingWritten(path));
    const host::InputFile file = TRY(host::InputFile::open(path));
    inspection.fileBytes = file.size();
    // An exact size settles the matter, so no trailer is looked for in a raw image.
    if (const DiskFormat* format = selffile::formatByImageSize(file.size())) {
        std::vector<uint8_t> bytes(format->imageBytes);
        TRY(file.readAt(0, bytes.data(), bytes.size()));
        inspection.kind = Kind::Image;
        inspection.image = imageFacts(bytes, *format);
        return inspection;
    }

    inspection.examination = TRY(selffile::examineSelfFile(file));
    const Verdict verdict = inspection.examination.verdict;
    // A diskette of a format that MERVOK does not carry is that, whatever its last bytes are.
    inspection.otherFormat = selffile::hostOnlyLayoutBySize(file.size());
    // A wrong trailer still counts as a self-file: there was room for one, so the image can be
    // shown along with the verdict. Only past this test is placement.format used without asking
    // whether it is null.
    if (inspection.otherFormat == nullptr && (verdict == Verdict::Accepted || verdict == Verdict::TrailerMismatch)) {
        const DiskFormat& format = *inspection.examination.placement.format;
        std::vector<uint8_t> bytes(format.imageBytes);
        TRY(file.readAt(inspection.examination.placement.imageOffset, bytes.data(), bytes.size()));
        inspection.kind = Kind::SelfFile;
        inspection.image = imageFacts(bytes, format);
        return inspection;
    }

    // Neither: a small file is read whole (is it the bare executable?), a larger one as far as
    // its first sector.
    inspection.kind = Kind::Neither;
    // NoImage means smaller than the smallest image, so reading the whole file takes less than
    // 368,640 bytes of memory. A file of several gigabytes gives only its first sector.
    const bool whole = verdict == Verdict::NoImage && inspection.otherFormat == nullptr;
    std::vector<uint8_t> bytes(whole ? file.size() : std::min<uint64_t>(file.size(), fat::BootSectorBytes));
    TRY(file.readAt(0, bytes.data(), bytes.size()));
    inspection.contents = contentsOf(bytes, whole);
    // The smaller of both lengths keeps the end inside the buffer: a file of 3 bytes shows 3, an
    // empty one none.
    inspection.firstBytes.assign(bytes.data(), bytes.data() + std::min(bytes.size(), FirstBytesShown));
    inspection.reason = inspection.otherFormat != nullptr
                            ? std::string("it is a ") + inspection.otherFormat->name +
                                  " diskette image, a format that MERVOK knows but does not carry"
                            : reasonFor(inspection.examination);
    return inspection;
}

}  // namespace inspect
