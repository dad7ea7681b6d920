// What `mervok inspect` finds in what it was given, gathered once before anything is shown, so
// that the text report and the JSON object tell the same facts.
#pragma once

#include "fat/boot_sector.h"
#include "fat/root_directory.h"
#include "format/self_file.h"
#include "host/result.h"
#include "selffile/examination.h"
#include "selffile/self_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

enum class Kind : uint8_t {
    SelfFile,  // a file with room for the trailer in front of its image: the DOS program's verdict
    Image,     // a file or a block device of exactly one image's size: a raw diskette image
    Neither,   // too small, too large, or a few bytes longer than an image
};

// A diskette image, carried by a self-file or given raw.
struct ImageFacts {
    const format::DiskFormat* format = nullptr;
    std::string sha256;
    std::string crc32;
    fat::BootSector boot{};
    // Why the boot sector's fields give no FAT layout at all, or empty when they give one: then
    // they are only bytes, and only what means something without a layout is shown of them.
    std::string bootSectorProblem;
    std::vector<uint8_t> bootSectorStart;       // its first bytes: the jump and the OEM name
    std::vector<std::string> layoutMismatches;  // empty: the layout of a diskette of `format`
    std::optional<fat::VolumeLayout> layout;    // none: no FAT file system, for `layoutProblem`
    std::string layoutProblem;
    std::optional<fat::RootDirectory> root;  // FAT12 only
};

struct Inspection {
    Kind kind = Kind::Neither;
    std::string path;
    bool blockDevice = false;
    std::string readRoute;             // a block device: how the read got past the page cache
    std::vector<uint32_t> unreadable;  // a block device: its unreadable sectors (zeros in the image)
    std::string unreadableText;        // they named: "'/dev/sda' has 1 unreadable of ..."
    uint64_t fileBytes = 0;
    selffile::Examination examination{};  // SelfFile and Neither: what the DOS program decides
    ImageFacts image;                     // SelfFile and Image
    // Neither: the first bytes, what they look like, and why the file is neither.
    std::vector<uint8_t> firstBytes;
    std::string contents;
    std::string reason;
    // Neither: the diskette format of the file's size that MERVOK knows but does not carry.
    const format::DisketteLayout* otherFormat = nullptr;
};

// Values as both forms of the report show them.
std::string dateText(uint16_t date);                            // "1995-05-15"; "" for none (0)
std::string timeText(uint16_t time);                            // "12:34:56"
std::string attributeText(uint8_t attributes);                  // "R-SA-": read-only, hidden, system, archive, folder
std::string volumeSerialText(const fat::BootSector& boot);      // "1234-ABCD"
std::string hexBytesText(const std::vector<uint8_t>& bytes);    // "4D 5A 90 00"
std::string exitCodeText(const selffile::DosOutcome& outcome);  // "exit code 2 (17 where DOS refuses the seek)"

// Looks at `path`; an error only when it cannot be read (or, a block device, is refused).
[[nodiscard]] host::Result<Inspection> inspectPath(const std::string& path);

// The two forms of the report, on standard output.
void writeText(const Inspection& inspection);
void writeJson(const Inspection& inspection);

}  // namespace inspect
