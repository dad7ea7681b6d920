// Where the parts of a FAT volume lie according to its boot sector (fat/records.h): what the DOS
// machine's diskettes and the host's tools both derive from it.
#pragma once

#include "fat/records.h"
#include "host/result.h"

#include <cstdint>

namespace fat {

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

}  // namespace fat
