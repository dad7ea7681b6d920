/*
 * Turns a boot sector's fields into the sector positions of a volume's root directory and data
 * area, or into the reason why they give none. The checks and arithmetic happen in computeLayout;
 * describedLayout puts its refusal into words, and imageLayout adds a test against the image's
 * length. No state is kept between calls.
 */
#include "fat/boot_sector.h"

#include <string>

namespace fat {

namespace {

constexpr uint32_t SmallestSectorBytes = 128;
constexpr uint32_t LargestSectorBytes = 4096;

// Zero needs its own test: 0 & (0 - 1) is 0 too, and a cluster size of 0 would then reach the
// division in computeLayout.
bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

uint32_t totalSectors(const BootSector& boot) {
    return boot.totalSectors16 != 0 ? boot.totalSectors16 : boot.totalSectors32;
}

LayoutProblem computeLayout(const BootSector& boot, VolumeLayout& layout) {
    const uint32_t sectorBytes = boot.bytesPerSector;
    if (sectorBytes < SmallestSectorBytes || sectorBytes > LargestSectorBytes || !isPowerOfTwo(sectorBytes))
        return LayoutProblem::SectorSize;
    if (!isPowerOfTwo(boot.sectorsPerCluster)) return LayoutProblem::ClusterSize;
    if (boot.reservedSectors == 0 || boot.fatCount == 0 || boot.sectorsPerFat == 0 || boot.rootEntries == 0)
        return LayoutProblem::ZeroField;

    // Filled apart from `layout`, so that a refusal further down leaves the caller's copy
    // untouched. For a 720 KB diskette: root at 1 + 2 x 3 = 7, 112 entries in 7 sectors, data from
    // 14, (1440 - 14) / 2 = 713 clusters.
    VolumeLayout derived;
    derived.sectorBytes = sectorBytes;
    derived.totalSectors = totalSectors(boot);
    derived.firstRootSector = boot.reservedSectors + uint32_t{boot.fatCount} * boot.sectorsPerFat;
    // The root directory fills whole sectors, the last one perhaps only in part.
    derived.rootSectors = (uint32_t{boot.rootEntries} * DirectoryEntryBytes + sectorBytes - 1) / sectorBytes;
    derived.firstDataSector = derived.firstRootSector + derived.rootSectors;
    // Must precede the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (derived.firstDataSector >= derived.totalSectors) return LayoutProblem::NoRoomForData;
    // Sectors that do not fill a whole cluster at the end of the volume are not used.
    derived.clusterCount = (derived.totalSectors - derived.firstDataSector) / boot.sectorsPerCluster;
    derived.isFat12 = derived.clusterCount < Fat12ClusterLimit;
    layout = derived;
    return LayoutProblem::None;
}

host::Result<VolumeLayout> describedLayout(const BootSector& boot) {
    VolumeLayout layout;
    switch (computeLayout(boot, layout)) {
    case LayoutProblem::None: return layout;
    case LayoutProblem::SectorSize:
        return host::failure("bytes per sector " + std::to_string(boot.bytesPerSector) + " is not a FAT value");
    case LayoutProblem::ClusterSize:
        return host::failure("sectors per cluster " + std::to_string(boot.sectorsPerCluster) +
                             " is not a power of two");
    case LayoutProblem::ZeroField:
        return host::failure("reserved sectors, FAT count, FAT size and root entries must not be 0");
    case LayoutProblem::NoRoomForData: return host::failure("the FATs and the root directory leave no room for data");
    }
    return host::failure("the boot sector describes no FAT volume");
}

host::Result<VolumeLayout> imageLayout(const BootSector& boot, uint64_t imageBytes) {
    const VolumeLayout layout = TRY(describedLayout(boot));
    // Widened before multiplying, as the product can pass 32 bits. An image that ends exactly at
    // the root directory's end still passes; its data area may be cut off.
    const uint64_t rootEnd = uint64_t{layout.firstDataSector} * layout.sectorBytes;
    if (rootEnd > imageBytes) {
        return host::failure("the root directory lies beyond the end of the image");
    }
    return layout;
}

}  // namespace fat
