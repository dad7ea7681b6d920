/*
 * Compares a boot sector with what a diskette format demands and returns the differences as text;
 * an empty list means agreement. Both public functions share the two helpers, which append to the
 * caller's list, but diskCheckMismatches derives the layout from the boot sector alone, while
 * layoutMismatches also gives the format's image size. Without a layout the comparison ends early,
 * because the cluster count is read from it.
 */
#include "selffile/disk_check.h"

#include "host/report_text.h"

namespace selffile {

namespace {

void addFieldMismatches(const fat::BootSector& boot, const format::DiskFormat& format,
                        std::vector<std::string>& mismatches) {
    if (boot.bytesPerSector != format.bytesPerSector) {
        mismatches.push_back("bytes per sector is " + std::to_string(boot.bytesPerSector) + ", not " +
                             std::to_string(format.bytesPerSector));
    }
    if (boot.sectorsPerCluster != format.sectorsPerCluster) {
        mismatches.push_back("sectors per cluster is " + std::to_string(boot.sectorsPerCluster) + ", not " +
                             std::to_string(format.sectorsPerCluster));
    }
}

void addClusterMismatch(const fat::VolumeLayout& layout, const format::DiskFormat& format,
                        std::vector<std::string>& mismatches) {
    if (format.acceptsClusters(layout.clusterCount)) return;
    std::string accepted = host::groupedNumber(format.acceptedClusters[0]);
    // Two equal slots stand for a single accepted count, which is then named once; different ones
    // read as "X or Y".
    if (format.acceptedClusters[1] != format.acceptedClusters[0]) {
        accepted += " or " + host::groupedNumber(format.acceptedClusters[1]);
    }
    mismatches.push_back("it has " + host::groupedNumber(layout.clusterCount) + " clusters, not " + accepted);
}

}  // namespace

std::vector<std::string> diskCheckMismatches(const fat::BootSector& boot, const format::DiskFormat& format) {
    // A boot sector that describes no FAT volume at all (a diskette never formatted) says so alone.
    const host::Result<fat::VolumeLayout> layout = fat::describedLayout(boot);
    if (!layout) return {layout.error().message};
    std::vector<std::string> mismatches;
    addFieldMismatches(boot, format, mismatches);
    addClusterMismatch(*layout, format, mismatches);
    return mismatches;
}

std::vector<std::string> layoutMismatches(const fat::BootSector& boot, const format::DiskFormat& format) {
    std::vector<std::string> mismatches;
    // These fields come straight from the boot sector and need no layout, so they are compared
    // first: a layout error then joins their differences, where diskCheckMismatches would return
    // the error alone.
    addFieldMismatches(boot, format, mismatches);
    const host::Result<fat::VolumeLayout> layout = fat::imageLayout(boot, format.imageBytes);
    if (!layout) {
        mismatches.push_back(layout.error().message);
        return mismatches;
    }
    if (layout->totalSectors != format.sectorCount) {
        mismatches.push_back("total sectors is " + host::groupedNumber(layout->totalSectors) + ", not " +
                             host::groupedNumber(format.sectorCount));
    }
    addClusterMismatch(*layout, format, mismatches);
    return mismatches;
}

}  // namespace selffile
