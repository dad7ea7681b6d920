#include "machine/floppy.h"

#include "host/report_text.h"
#include "machine/dos_errors.h"
#include "machine/errors.h"
#include "selffile/disk_format.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

namespace machine {

DiskSpace layoutFromBootSector(const fat::BootSector& boot, uint64_t imageBytes) {
    fat::VolumeLayout layout;
    if (fat::computeLayout(boot, layout) != fat::LayoutProblem::None) return {};
    // The boot sector, the FATs and the root directory must lie on the diskette: a boot sector
    // that puts them beyond its end describes no diskette that DOS could read. (A data area that
    // reaches past the end is DOS's to find out when it gets there, as with a real diskette.)
    if (uint64_t(layout.firstDataSector) * layout.sectorBytes > imageBytes) return {};
    // A volume without a cluster, or with more than a FAT can number, is no drive DOS can use.
    if (layout.clusterCount == 0 || layout.clusterCount > fat::LargestFat16ClusterCount) return {};

    DiskSpace space;
    space.sectorsPerCluster = boot.sectorsPerCluster;
    space.bytesPerSector = uint16_t(layout.sectorBytes);
    space.totalClusters = uint16_t(layout.clusterCount);
    return space;
}

FloppyDrive::FloppyDrive(const std::string& imagePath, DiskAccess access, uint16_t protectedStatus)
    : writeProtected_(access == DiskAccess::WriteProtected), protectedStatus_(protectedStatus) {
    // A write-protected diskette is never written: its image is opened for reading only. Not
    // blocking: a FIFO is refused below instead of waited for.
    host::Result<host::Descriptor> opened =
        host::Descriptor::open(imagePath, (writeProtected_ ? O_RDONLY : O_RDWR) | O_NONBLOCK);
    const std::string name = "diskette image " + host::quoted(imagePath);
    if (!opened) throw ConfigurationError(name + ": " + opened.error().message);
    const host::Result<struct stat> status = opened->status();
    if (!status) throw ConfigurationError(name + ": " + status.error().message);
    if (S_ISBLK(status->st_mode))
        throw ConfigurationError(name + " is a block device: drives A: and B: take image files only");
    if (!S_ISREG(status->st_mode)) throw ConfigurationError(name + " is not a regular file");
    if (selffile::formatByImageSize(uint64_t(status->st_size)) == nullptr)
        throw ConfigurationError(selffile::unknownSizeText(name, uint64_t(status->st_size)));
    image_ = std::move(opened).value();
    sectors_ = uint32_t(status->st_size / SectorBytes);
}

DiskSpace FloppyDrive::diskSpace() const {
    if (!present()) return {};
    fat::BootSector boot{};
    workBytes_ += sizeof boot;
    if (!image_.readAllAt(&boot, sizeof boot, 0)) return {};
    DiskSpace space = layoutFromBootSector(boot, uint64_t(sectors_) * SectorBytes);
    if (!space.valid()) return space;

    // Free clusters: the entries of the first FAT that are 0, clusters 2 to clusters + 1. The
    // FAT lies inside the image (above): it is never larger than the image.
    std::vector<uint8_t> table(size_t(boot.sectorsPerFat) * boot.bytesPerSector);
    workBytes_ += table.size();
    if (!image_.readAllAt(table.data(), table.size(), off_t(boot.reservedSectors) * boot.bytesPerSector)) return {};
    const bool wide = space.totalClusters >= fat::Fat12ClusterLimit;
    uint32_t free = 0;
    for (uint32_t cluster = 2; cluster < uint32_t(space.totalClusters) + 2; ++cluster) {
        const size_t at = wide ? cluster * 2 : cluster * 3 / 2;
        if (at + 1 >= table.size()) break;  // a FAT too short for the volume: the rest is unknown
        uint16_t entry = uint16_t(table[at] | (table[at + 1] << 8));
        if (!wide) entry = (cluster & 1) ? uint16_t(entry >> 4) : uint16_t(entry & 0x0FFF);
        if (entry == 0) ++free;
    }
    space.freeClusters = uint16_t(free);
    return space;
}

uint16_t FloppyDrive::write(uint16_t first, uint16_t count, const uint8_t* source) {
    if (!present()) return disk_status::DriveNotReady;
    if (writeProtected_) return protectedStatus_;
    if (uint32_t(first) + count > sectors_) return disk_status::SectorNotFound;
    workBytes_ += uint64_t(count) * SectorBytes;
    // The host refused (a full or failing disk), perhaps after part of the chunk: the drive
    // reports a general failure.
    if (!image_.writeAllAt(source, size_t(count) * SectorBytes, off_t(first) * SectorBytes))
        return disk_status::GeneralFailure;
    return 0;
}

}  // namespace machine
