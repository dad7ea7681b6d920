// Logical sector 0 of a FAT volume, and where the parts of the volume lie according to it: the
// one definition that the DOS machine's diskettes and the host's self-file tools both read.
#pragma once

#include "host/result.h"

#include <cstdint>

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

// The jump, the BIOS parameter block, the extended block of DOS 4.0 and later, the boot code and
// the signature.
struct [[gnu::packed]] BootSector {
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
    uint8_t extendedSignature;  // ExtendedBootSignature when the next three fields are present
    uint32_t volumeSerial;
    char volumeLabel[11];
    char fileSystemType[8];
    uint8_t bootCode[448];
    uint16_t signature;  // BootSignature
};
static_assert(sizeof(BootSector) == BootSectorBytes, "a boot sector is one 512-byte sector");

// Why a boot sector describes no usable FAT volume.
enum class LayoutProblem : uint8_t {
    None,
    SectorSize,     // bytes per sector is not a power of two from 128 to 4096
    ClusterSize,    // sectors per cluster is not a power of two
    ZeroField,      // reserved sectors, FAT count, FAT size or root entries is 0
    NoRoomForData,  // the reserved sectors, the FATs and the root directory fill the volume
};

// Where the parts of a FAT volume lie, in sectors of the boot sector's own size.
struct VolumeLayout {
    uint32_t totalSectors = 0;
    uint32_t firstRootSector = 0;
    uint32_t rootSectors = 0;
    uint32_t firstDataSector = 0;
    uint32_t sectorBytes = 0;   // the boot sector's own sector size
    uint32_t clusterCount = 0;  // what DOS's Get Disk Free Space reports as total clusters
    bool isFat12 = false;       // fewer than Fat12ClusterLimit clusters
};

// The sector count of the volume: the 16-bit field, or the 32-bit one when that is 0.
uint32_t totalSectors(const BootSector& boot);

// Derives the layout from the boot sector's fields. `layout` is written only when the answer is
// LayoutProblem::None. The cluster count may still be 0 or beyond what a FAT can number: what
// such a volume means is the caller's to decide.
[[nodiscard]] LayoutProblem computeLayout(const BootSector& boot, VolumeLayout& layout);

// The same, with the reason in words for a person when there is no layout ("bytes per sector 0
// is not a FAT value").
[[nodiscard]] host::Result<VolumeLayout> describedLayout(const BootSector& boot);

// The layout of a volume image of `imageBytes` bytes, whose root directory must also lie inside
// the image for it to be read at all.
[[nodiscard]] host::Result<VolumeLayout> imageLayout(const BootSector& boot, uint64_t imageBytes);

} // namespace fat
