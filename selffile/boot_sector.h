// The FAT boot sector of a carried image and its root directory, as far as a person looking
// into a self-file wants to know: the layout, the label and the files.
#pragma once

#include "disk_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selffile {

#pragma pack(push, 1)
// Logical sector 0 of a FAT diskette: the jump, the BIOS parameter block, the extended block
// of DOS 4.0 and later, the boot code and the signature.
struct BootSector {
    uint8_t jump[3];
    char oemName[8];
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t reservedSectors;
    uint8_t fatCount;
    uint16_t rootEntries;
    uint16_t totalSectors16;  // 0 when the count needs totalSectors32
    uint8_t media;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint32_t hiddenSectors;
    uint32_t totalSectors32;
    uint8_t driveNumber;
    uint8_t reserved;
    uint8_t extendedSignature;  // 0x29 when the next three fields are present
    uint32_t volumeSerial;
    char volumeLabel[11];
    char fileSystemType[8];
    uint8_t bootCode[448];
    uint16_t signature;  // 0xAA55
};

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
static_assert(sizeof(BootSector) == 512, "a boot sector is one 512-byte sector");
static_assert(sizeof(DirectoryEntry) == 32, "a directory entry is 32 bytes");

constexpr uint16_t BootSignature = 0xAA55;
constexpr uint8_t ExtendedBootSignature = 0x29;

enum Attribute : uint8_t {
    AttributeReadOnly = 0x01,
    AttributeHidden = 0x02,
    AttributeSystem = 0x04,
    AttributeVolumeLabel = 0x08,
    AttributeDirectory = 0x10,
    AttributeArchive = 0x20,
    AttributeLongName = 0x0F,  // the four low bits together mark a long-name fragment
};

// Where the parts of a FAT volume lie, derived from its boot sector.
struct FatLayout {
    uint32_t totalSectors;
    uint32_t firstRootSector;
    uint32_t rootSectors;
    uint32_t firstDataSector;
    uint32_t sectorBytes;   // the boot sector's own sector size
    uint32_t clusterCount;  // what DOS's Get Disk Free Space reports as total clusters
    bool isFat12;           // fewer than 4,085 clusters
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
