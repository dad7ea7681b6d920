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
DirectoryEntry* const directoryEnd = reinterpret_cast<DirectoryEntry*>(directory + SectorBytes);

// The file system's layout, in sectors and clusters, and the file as findReportFile found it: its
// entry's place and its clusters' run. Globals, which the 16-bit code reaches at fixed addresses.
struct Found {
    uint16_t fatFirst;  // the first FAT's first sector
    uint16_t rootFirst;
    uint16_t rootSectors;
    uint16_t dataFirst;
    uint16_t sectorsPerCluster;
    uint16_t lastCluster;  // the highest cluster number that the data area and the FAT hold
    uint16_t entrySector;
    const DirectoryEntry* entry;  // in `directory` while entrySector is there
    uint16_t firstCluster;
    uint16_t clusters;  // the run's length, from the file's size
};
Found found;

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
uint16_t fatEntry(uint16_t cluster) {
    const uint16_t offset = cluster + cluster / 2;
    const uint16_t sector = found.fatFirst + offset / SectorBytes;
    if (sector != fatSectorLoaded) {
        fatSectorLoaded = 0;
        if (diskette::readSector(sector, fatSectors) || diskette::readSector(sector + 1, fatSectors + SectorBytes)) {
            return FatUnreadable;
        }
        fatSectorLoaded = sector;
    }
    const uint8_t* at = fatSectors + offset % SectorBytes;
    uint16_t pair = uint16_t(at[0] | at[1] << 8);
    if (cluster & 1) pair >>= 4;
    return pair & 0x0FFF;
}

// Reads directory sector `sector` into `directory`: 0, else the BIOS's status.
[[gnu::noinline]] uint8_t readDirectory(uint16_t sector) { return diskette::readSector(sector, directory); }

uint16_t clusterSector(uint16_t cluster) { return found.dataFirst + (cluster - 2) * found.sectorsPerCluster; }

bool insideRun(uint16_t cluster) { return uint16_t(cluster - found.firstCluster) < found.clusters; }

// The directory walk: the root's sectors, then each folder's clusters, the folders in the order
// found. Bounded: at most FolderLimit folders and WalkSectorLimit sectors of them, so that a loop
// of folders or a cycle in a folder's chain ends.
constexpr uint8_t FolderLimit = 32;
constexpr uint16_t WalkSectorLimit = 512;

// The folders' sectors that the walk may still read (a global: fewer registers for the walk).
uint16_t sectorsLeft;

// Null when no entry but the file's own claims its run.
const char* walkDirectories() {
    // Cluster 0 for the root directory, which lies in sectors of its own.
    uint16_t folders[FolderLimit + 1];
    folders[0] = 0;
    uint8_t folderCount = 1;
    sectorsLeft = WalkSectorLimit;
    for (uint8_t folder = 0; folder < folderCount; ++folder) {
        uint16_t cluster = folders[folder];
        for (;;) {
            uint16_t sector = found.rootFirst;
            uint16_t sectors = found.rootSectors;
            if (cluster) {
                if (cluster < 2 || cluster > found.lastCluster) break;
                sector = clusterSector(cluster);
                sectors = found.sectorsPerCluster;
            }
            for (; sectors; --sectors, ++sector) {
                if (cluster && sectorsLeft-- == 0) return RefusalTooManyFolders;
                if (readDirectory(sector)) return RefusalUnreadable;
                for (const DirectoryEntry* entry = reinterpret_cast<DirectoryEntry*>(directory); entry < directoryEnd;
                     ++entry) {
                    const uint8_t first = static_cast<uint8_t>(entry->name[0]);
                    // The directory's end.
                    if (first == 0) goto ended;
                    // Deleted entries, long-name fragments and volume labels claim no cluster; a
                    // folder's "." and ".." name itself and its parent, found by their own entries.
                    if (first == 0xE5 || first == '.' || entry->attributes & fat::AttributeVolumeLabel) continue;
                    if (sector == found.entrySector && entry == found.entry) continue;
                    if (insideRun(entry->firstCluster)) return RefusalShared;
                    if (entry->attributes & fat::AttributeDirectory && entry->firstCluster >= 2) {
                        if (folderCount > FolderLimit) return RefusalTooManyFolders;
                        folders[folderCount++] = entry->firstCluster;
                    }
                }
            }
            if (!cluster) break;
            cluster = fatEntry(cluster);
            if (cluster == FatUnreadable) return RefusalUnreadable;
        }
    ended:;
    }
    return nullptr;
}

}  // namespace

const char* findReportFile() {
    if (readDirectory(0)) return RefusalUnreadable;
    const ParameterBlock& block = *reinterpret_cast<const ParameterBlock*>(directory);
    // A FAT12 FAT has at most 12 sectors (4,085 entries of 1.5 bytes).
    if (block.bytesPerSector != SectorBytes || block.sectorsPerCluster == 0 || block.fatCount == 0 ||
        block.reservedSectors == 0 || block.rootEntries == 0 || block.rootEntries % 16 ||
        uint16_t(block.sectorsPerTrack - 1) > 62 || uint16_t(block.heads - 1) > 254 || block.sectorsPerFat > 12) {
        return RefusalLayout;
    }
    // The root directory behind the FATs, the data area behind the root directory. The highest
    // cluster: as many as the data area holds, and no more than the FAT has entries for (one
    // sector holds 341).
    found.fatFirst = block.reservedSectors;
    found.rootFirst = block.reservedSectors + block.fatCount * block.sectorsPerFat;
    found.rootSectors = block.rootEntries / 16;
    found.dataFirst = found.rootFirst + found.rootSectors;
    found.sectorsPerCluster = block.sectorsPerCluster;
    if (block.totalSectors16 <= found.dataFirst) return RefusalLayout;
    uint16_t last = uint16_t(block.totalSectors16 - found.dataFirst) / found.sectorsPerCluster + 1;
    const uint16_t fatEntries = block.sectorsPerFat * 341;
    if (last >= fatEntries) last = fatEntries - 1;
    if (last > fat::Fat12ClusterLimit) return RefusalLayout;
    found.lastCluster = last;
    diskette::setGeometry(block.sectorsPerTrack, block.heads);
    fatSectorLoaded = 0;

    uint16_t sector = found.rootFirst;
    for (uint16_t left = found.rootSectors; left; --left, ++sector) {
        if (readDirectory(sector)) return RefusalUnreadable;
        for (const DirectoryEntry* entry = reinterpret_cast<DirectoryEntry*>(directory); entry < directoryEnd;
             ++entry) {
            if (entry->name[0] == 0) return RefusalMissing;
            if (entry->attributes & (fat::AttributeVolumeLabel | fat::AttributeDirectory)) continue;
            // The name and the extension: 11 bytes that lie together.
            const auto* name = reinterpret_cast<const char*>(entry);
            uint8_t same = 0;
            while (same < 11 && name[same] == SavedReportEntryName[same]) ++same;
            if (same < 11) continue;
            if (entry->attributes & fat::AttributeReadOnly) return RefusalReadOnly;
            if (entry->size != SavedReportBytes) return RefusalChanged;
            found.entrySector = sector;
            found.entry = entry;
            found.firstCluster = entry->firstCluster;
            found.clusters =
                uint16_t(SavedReportBytes / SectorBytes - 1 + found.sectorsPerCluster) / found.sectorsPerCluster;
            return nullptr;
        }
    }
    return RefusalMissing;
}

const char* proveOwnClusters() {
    const uint16_t first = found.firstCluster;
    const uint16_t last = found.lastCluster;
    if (first < 2 || first > last || uint16_t(last - first) < uint16_t(found.clusters - 1)) return RefusalChanged;
    // Its chain: each cluster of the run points to the next, the last ends it. And no other chain
    // runs into it (told once the whole chain is proven: a change comes first).
    bool shared = false;
    for (uint16_t cluster = 2; cluster <= last; ++cluster) {
        const uint16_t next = fatEntry(cluster);
        if (next == FatUnreadable) return RefusalUnreadable;
        const uint16_t place = cluster - first;
        if (place < found.clusters) {
            if (uint16_t(place + 1) == found.clusters ? next < FatEnd : next != uint16_t(cluster + 1))
                return RefusalChanged;
        } else if (insideRun(next)) {
            shared = true;
        }
    }
    if (shared) return RefusalShared;
    return walkDirectories();
}

const char* writeReportFile(const char* text) {
    uint16_t sector = clusterSector(found.firstCluster);
    for (const char* at = text; at < text + SavedReportBytes; at += SectorBytes, ++sector) {
        const uint8_t status = diskette::writeSector(sector, at);
        if (status == diskette::StatusWriteProtected) return RefusalWriteProtected;
        if (status) return at == text ? RefusalWriteError : PartlyWritten;
    }
    return nullptr;
}

void stampReportFile(uint16_t date, uint16_t time) {
    if (readDirectory(found.entrySector)) return;
    auto* entry = const_cast<DirectoryEntry*>(found.entry);
    entry->date = date;
    entry->time = time;
    static_cast<void>(diskette::writeSector(found.entrySector, directory));
}

}  // namespace report
