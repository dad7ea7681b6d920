// Small inputs for the self-file tests: a bare executable of any length ending in the trailer,
// and FAT12 diskette images of the three formats with a label and one file.
#pragma once

#include "selffile/disk_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// An MZ file of `totalBytes` bytes (at least 544) whose header covers it exactly and whose last
// 32 bytes are the trailer.
Bytes bareExecutable(uint32_t totalBytes);

// A FAT12 image in the standard layout of `format`, volume label TESTDISK and one file
// HELLO.TXT of 5 bytes dated 1995-05-15 12:34:56.
Bytes diskImage(const selffile::DiskFormat& format);

// The standard FAT12 layout values of a format, as its boot sector gives them.
struct StandardLayout {
    uint8_t sectorsPerCluster;
    uint16_t rootEntries;
    uint16_t sectorsPerFat;
    uint8_t media;
    uint16_t sectorsPerTrack;
};
StandardLayout standardLayout(const selffile::DiskFormat& format);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

} // namespace fixtures
