// The FAT boot sector of a carried image and its root directory, as far as a person looking
// into a self-file wants to know: the layout, the label and the files.
#pragma once

#include "selffile/disk_format.h"
#include "fat/boot_sector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selffile {

// The boot sector and the layout it gives are the FAT ones that the DOS machine reads too.
using fat::BootSector;
using fat::BootSignature;
using fat::ExtendedBootSignature;
using FatLayout = fat::VolumeLayout;

#pragma pack(push, 1)
// One 32-byte entry of a FAT directory.
struct DirectoryEntry {
    char name[8];
    char extension[3];
    uint8_t attributes;
    uint8_t reserved[10];
    uint16_t time;  // hours 15-11, minutes 10-5, seconds / 2 in 4-0
    uint16_t date;  // years since 1980 in 15-9, month 8-5, day 4-0
    uint16_t firstCluster;
    uint32_t size;
};
#pragma pack(pop)
static_assert(sizeof(DirectoryEntry) == fat::DirectoryEntryBytes, "a directory entry is 32 bytes");

enum Attribute : uint8_t {
    AttributeReadOnly = 0x01,
    AttributeHidden = 0x02,
    AttributeSystem = 0x04,
    AttributeVolumeLabel = 0x08,
    AttributeDirectory = 0x10,
    AttributeArchive = 0x20,
    AttributeLongName = 0x0F,  // the four low bits together mark a long-name fragment
};

// Derives the layout; false with `problem` set when the boot sector describes no usable FAT
// volume within an image of `imageSectors` sectors.
bool deriveLayout(const BootSector& boot, uint32_t imageSectors, FatLayout& layout,
                  std::string& problem);

// The differences between what DOS would report for a diskette made from this image and what
// the DOS program demands of `format`, one sentence each; empty when they agree.
std::vector<std::string> layoutMismatches(const BootSector& boot, const DiskFormat& format);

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

// Reads the root directory of a FAT12 image of `imageBytes` bytes laid out as `layout`.
RootDirectory readRootDirectory(const uint8_t* image, uint32_t imageBytes, const FatLayout& layout);

// The name of an entry as DOS shows it: blanks dropped, a dot before a non-empty extension.
std::string entryName(const DirectoryEntry& entry);

} // namespace selffile
