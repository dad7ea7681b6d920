// The FAT records as they lie on a diskette: logical sector 0 (the boot sector with its BIOS
// parameter block) and the 32-byte directory entry. Fixed-width integers and packed structs only,
// so that every build reads the same definition: the DOS machine and the host tools, and
// DIAGNOSE.COM (g++ -m16, freestanding), which finds its report file through them.
#pragma once

#include <stdint.h>

namespace fat {

constexpr uint32_t BootSectorBytes = 512;
constexpr uint32_t DirectoryEntryBytes = 32;
constexpr uint16_t BootSignature = 0xAA55;
constexpr uint8_t ExtendedBootSignature = 0x29;
// FAT12 serves volumes of fewer clusters than this; larger ones have 16-bit entries.
constexpr uint32_t Fat12ClusterLimit = 4085;
// A 16-bit FAT numbers its clusters from 2 to FFF5h; the entry values above mark bad and last
// clusters, so no volume has more clusters than this.
constexpr uint32_t LargestFat16ClusterCount = 0xFFF4;

// The first 28 bytes of every FAT boot sector: the jump, the OEM name, and the BIOS parameter
// block of DOS 2.0 with the geometry that DOS 3.0 added. All that a diskette's layout needs.
struct [[gnu::packed]] ParameterBlock {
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
};
static_assert(sizeof(ParameterBlock) == 28, "the parameter block of DOS 3.0 ends at byte 28");

// The whole sector: the parameter block, the extended block of DOS 4.0 and later, the boot code
// and the signature.
struct [[gnu::packed]] BootSector : ParameterBlock {
    uint32_t hiddenSectors;
    uint32_t totalSectors32;
    uint8_t driveNumber;
    uint8_t reserved;
    uint8_t extendedSignature;  // ExtendedBootSignature when the next three fields are present
    uint32_t volumeSerial;
    char volumeLabel[11];
    char fileSystemType[8];
    uint8_t bootCode[448];
    uint16_t signature;  // BootSignature
};
static_assert(sizeof(BootSector) == BootSectorBytes, "a boot sector is one 512-byte sector");

struct [[gnu::packed]] DirectoryEntry {
    char name[8];       // blank-padded; a first byte of E5h marks a deleted entry, 00h the end
    char extension[3];  // blank-padded; the 11 bytes of name and extension lie together
    uint8_t attributes;
    uint8_t reserved[10];
    uint16_t time;  // hours 15-11, minutes 10-5, seconds / 2 in 4-0
    uint16_t date;  // years since 1980 in 15-9, month 8-5, day 4-0
    uint16_t firstCluster;
    uint32_t size;
};
static_assert(sizeof(DirectoryEntry) == DirectoryEntryBytes, "a directory entry is 32 bytes");

enum Attribute : uint8_t {
    AttributeReadOnly = 0x01,
    AttributeHidden = 0x02,
    AttributeSystem = 0x04,
    AttributeVolumeLabel = 0x08,
    AttributeDirectory = 0x10,
    AttributeArchive = 0x20,
    AttributeLongName = 0x0F,  // the four low bits together mark a long-name fragment
};

}  // namespace fat
