#include "diagnose/report/report_file.h"

#include "diagnose/bios/diskette.h"
#include "fat/records.h"

namespace report {
namespace {

using diskette::SectorBytes;
using fat::DirectoryEntry;
using fat::ParameterBlock;

// Two sectors of the FAT: an entry of 12 bits may begin in the last byte of one. The directory's
// sectors have a buffer of their own, so that a folder's walk and its chain's FAT share nothing.
[[gnu::section(".noinit.fat")]] uint8_t fatSectors[2 * SectorBytes];
[[gnu::section(".noinit.directory")]] uint8_t directory[SectorBytes];

// The first of the two FAT sectors that `fatSectors` holds, 0 for none: they stay there for the
// next entry, since a chain's entries lie together.
uint16_t fatSectorLoaded;

// Not a FAT12 entry: the FAT could not be read.
constexpr uint16_t FatUnreadable = 0xFFFF;
// FAT12 entries from FF8h on end a chain (FF7h, a bad cluster, is no next cluster: a chain that
// meets it has changed).
constexpr uint16_t FatEnd = 0xFF8;

// The entry of `cluster` in the first FAT: the 12 bits at cluster x 1.5, the high ones for an odd
// cluster.
uint16_t fatEntry(const Layout& layout, uint16_t cluster) {
    const uint16_t offset = cluster + cluster / 2;
    const uint16_t sector = layout.fatFirst + offset / SectorBytes;
    if (sector != fatSectorLoaded) {
        fatSectorLoaded = 0;
        if (diskette::readSector(sector, fatSectors) || diskette::readSector(sector + 1, fatSectors + SectorBytes)) {
            return FatUnreadable;
        }
        fatSectorLoaded = sector;
    }
    const uint8_t* at = fatSectors + offset % SectorBytes;
    const uint16_t pair = uint16_t(at[0] | at[1] << 8);
    return cluster & 1 ? pair >> 4 : pair & 0x0FFF;
}

// The name and the extension: 11 bytes that lie together.
bool named(const uint8_t* entry, const char* name) {
    uint8_t same = 0;
    while (same < 11 && entry[same] == uint8_t(name[same])) ++same;
    return same == 11;
}

// The directory walk: the root's sectors, then each folder's clusters, the folders in the order
// found. Bounded: at most FolderLimit folders and WalkSectorLimit sectors of them, so that a loop
// of folders or a cycle in a folder's chain ends.
constexpr uint8_t FolderLimit = 32;
constexpr uint16_t WalkSectorLimit = 512;
struct Walk {
    const ReportFile* file;
    uint16_t folders[FolderLimit];
    uint8_t folderCount;
    uint16_t sectorsLeft;
    bool ended;  // the directory's end (an entry whose name begins with 0)
};

bool insideRun(const ReportFile& file, uint16_t cluster) {
    return uint16_t(cluster - file.firstCluster) < file.clusters;
}

// Reads directory sector `sector` and checks its entries. Null when none of them claims the run.
const char* walkSector(Walk& walk, uint16_t sector) {
    if (diskette::readSector(sector, directory)) return RefusalUnreadable;
    for (uint16_t offset = 0; offset < SectorBytes; offset += sizeof(DirectoryEntry)) {
        const auto& entry = *reinterpret_cast<const DirectoryEntry*>(directory + offset);
        const uint8_t first = static_cast<uint8_t>(entry.name[0]);
        if (first == 0) {
            walk.ended = true;
            return nullptr;
        }
        // Deleted entries, long-name fragments and volume labels claim no cluster; a folder's "."
        // and ".." name itself and its parent, found by their own entries.
        if (first == 0xE5 || first == '.' || entry.attributes & fat::AttributeVolumeLabel) continue;
        if (sector == walk.file->entrySector && offset == walk.file->entryOffset) continue;
        if (insideRun(*walk.file, entry.firstCluster)) return RefusalShared;
        if (entry.attributes & fat::AttributeDirectory && entry.firstCluster >= 2) {
            if (walk.folderCount == FolderLimit) return RefusalTooManyFolders;
            walk.folders[walk.folderCount++] = entry.firstCluster;
        }
    }
    return nullptr;
}

const char* walkDirectories(const ReportFile& file) {
    const Layout& layout = file.layout;
    Walk walk{};
    walk.file = &file;
    walk.sectorsLeft = WalkSectorLimit;
    for (uint16_t s = 0; s < layout.rootSectors && !walk.ended; ++s) {
        if (const char* refusal = walkSector(walk, layout.rootFirst + s)) return refusal;
    }
    for (uint8_t folder = 0; folder < walk.folderCount; ++folder) {
        walk.ended = false;
        for (uint16_t cluster = walk.folders[folder]; !walk.ended && cluster >= 2 && cluster <= layout.lastCluster;) {
            const uint16_t first = layout.dataFirst + (cluster - 2) * layout.sectorsPerCluster;
            for (uint16_t s = 0; s < layout.sectorsPerCluster && !walk.ended; ++s) {
                if (walk.sectorsLeft-- == 0) return RefusalTooManyFolders;
                if (const char* refusal = walkSector(walk, first + s)) return refusal;
            }
            cluster = fatEntry(layout, cluster);
            if (cluster == FatUnreadable) return RefusalUnreadable;
        }
    }
    return nullptr;
}

}  // namespace

const char* findReportFile(ReportFile& file) {
    if (diskette::readSector(0, directory)) return RefusalUnreadable;
    const ParameterBlock block = *reinterpret_cast<const ParameterBlock*>(directory);
    if (block.bytesPerSector != SectorBytes || block.sectorsPerCluster == 0 || block.fatCount == 0 ||
        block.reservedSectors == 0 || block.rootEntries == 0 || block.rootEntries % 16 || block.sectorsPerTrack == 0 ||
        block.sectorsPerTrack > 63 || block.heads == 0 || block.heads > 255) {
        return RefusalLayout;
    }
    diskette::setGeometry(block.sectorsPerTrack, block.heads);
    fatSectorLoaded = 0;

    // The root directory behind the FATs, the data area behind the root directory. The highest
    // cluster: as many as the data area holds, and no more than the FAT has entries for.
    Layout& layout = file.layout;
    layout.fatFirst = block.reservedSectors;
    layout.rootFirst = block.reservedSectors + block.fatCount * block.sectorsPerFat;
    layout.rootSectors = block.rootEntries / 16;
    layout.dataFirst = layout.rootFirst + layout.rootSectors;
    layout.sectorsPerCluster = block.sectorsPerCluster;
    // A FAT12 FAT has at most 12 sectors (4,085 entries of 1.5 bytes); one sector holds 341.
    if (block.totalSectors16 <= layout.dataFirst || block.sectorsPerFat > 12) return RefusalLayout;
    uint16_t last = (block.totalSectors16 - layout.dataFirst) / block.sectorsPerCluster + 1;
    const uint16_t fatEntries = block.sectorsPerFat * 341;
    if (last >= fatEntries) last = fatEntries - 1;
    if (last > fat::Fat12ClusterLimit) return RefusalLayout;
    layout.lastCluster = last;

    for (uint16_t s = 0; s < layout.rootSectors; ++s) {
        const uint16_t sector = layout.rootFirst + s;
        if (diskette::readSector(sector, directory)) return RefusalUnreadable;
        for (uint16_t offset = 0; offset < SectorBytes; offset += sizeof(DirectoryEntry)) {
            const auto& entry = *reinterpret_cast<const DirectoryEntry*>(directory + offset);
            if (entry.name[0] == 0) return RefusalMissing;
            if (entry.attributes & (fat::AttributeVolumeLabel | fat::AttributeDirectory)) continue;
            if (!named(directory + offset, SavedReportEntryName)) continue;
            if (entry.attributes & fat::AttributeReadOnly) return RefusalReadOnly;
            if (entry.size != SavedReportBytes) return RefusalChanged;
            const uint16_t clusterBytes = layout.sectorsPerCluster * SectorBytes;
            file.entrySector = sector;
            file.entryOffset = offset;
            file.firstCluster = entry.firstCluster;
            file.clusters = (SavedReportBytes + clusterBytes - 1) / clusterBytes;
            return nullptr;
        }
    }
    return RefusalMissing;
}

const char* proveOwnClusters(const ReportFile& file) {
    const Layout& layout = file.layout;
    const uint16_t first = file.firstCluster;
    if (first < 2 || first + file.clusters - 1 > layout.lastCluster) return RefusalChanged;
    // Its chain: each cluster of the run points to the next, the last ends it.
    for (uint16_t i = 0; i < file.clusters; ++i) {
        const uint16_t next = fatEntry(layout, first + i);
        if (next == FatUnreadable) return RefusalUnreadable;
        if (i + 1 < file.clusters ? next != first + i + 1 : next < FatEnd) return RefusalChanged;
    }
    // No other chain runs into it.
    for (uint16_t cluster = 2; cluster <= layout.lastCluster; ++cluster) {
        if (insideRun(file, cluster)) continue;
        const uint16_t next = fatEntry(layout, cluster);
        if (next == FatUnreadable) return RefusalUnreadable;
        if (insideRun(file, next)) return RefusalShared;
    }
    return walkDirectories(file);
}

const char* writeReportFile(const ReportFile& file, const char* text) {
    const uint16_t firstSector = file.layout.dataFirst + (file.firstCluster - 2) * file.layout.sectorsPerCluster;
    for (uint16_t s = 0; s < SavedReportBytes / SectorBytes; ++s) {
        // The offset is at most SavedReportBytes, and the DOS build has no wider type to give it.
        // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result)
        const uint8_t status = diskette::writeSector(firstSector + s, text + s * SectorBytes);
        if (status == diskette::StatusWriteProtected) return RefusalWriteProtected;
        if (status) return s ? PartlyWritten : RefusalWriteError;
    }
    return nullptr;
}

void stampReportFile(const ReportFile& file, uint16_t date, uint16_t time) {
    if (diskette::readSector(file.entrySector, directory)) return;
    auto& entry = *reinterpret_cast<DirectoryEntry*>(directory + file.entryOffset);
    entry.date = date;
    entry.time = time;
    static_cast<void>(diskette::writeSector(file.entrySector, directory));
}

}  // namespace report
