// The root directory of a FAT volume image as a person looking into it wants to know it: the
// volume label and the files, with their names as DOS shows them.
#pragma once

#include "fat/boot_sector.h"
#include "fat/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fat {

struct FileEntry {
    std::string name;  // 8.3, as DOS shows it: "LEESMIJ.TXT"
    uint8_t attributes;
    uint32_t size;
    uint16_t date;
    uint16_t time;
};

struct RootDirectory {
    std::string volumeLabel;  // from the label entry; empty when there is none
    std::vector<FileEntry> files;
};

// Reads the root directory of a FAT12 image of `imageBytes` bytes laid out as `layout`; the
// entries that lie beyond the image are not read.
RootDirectory readRootDirectory(const uint8_t* image, uint64_t imageBytes, const VolumeLayout& layout);

// The name of an entry as DOS shows it: blanks dropped, a dot before a non-empty extension.
std::string entryName(const DirectoryEntry& entry);

}  // namespace fat
