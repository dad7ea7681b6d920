/*
 * Compares a FAT boot sector with what a diskette format demands, and reads the volume label and
 * files out of an image's root directory. The checks turn the boot sector into a layout through
 * fat::computeLayout and collect one sentence per difference, so an empty list means agreement.
 * deriveLayout adds the test that the root directory ends inside the image, and layoutMismatches
 * builds on it. readRootDirectory relies on a layout computed beforehand. Nothing is kept between
 * calls.
 */
#include "selffile/boot_sector.h"

#include "selffile/report_text.h"

#include <cstring>

namespace selffile {

namespace {

constexpr uint32_t DirectoryEntryBytes = sizeof(DirectoryEntry);
// The first byte of a stored name doubles as a marker, so it must be tested raw, before entryName
// translates it.
constexpr uint8_t EntryEndOfDirectory = 0x00;
constexpr uint8_t EntryDeleted = 0xE5;
constexpr uint8_t EntryKanjiE5 = 0x05;  // a name that really begins with 0xE5

// Strips trailing blanks only; blanks inside the text stay. A field of nothing but blanks gives an
// empty string, which is how entryName recognises a missing extension.
std::string trimmed(const char* text, size_t length) {
    while (length > 0 && text[length - 1] == ' ')
        --length;
    return std::string(text, length);
}

} // namespace

namespace {

// The layout as DOS computes it from the boot sector alone; false with `problem` set when the
// boot sector describes no FAT volume.
bool computeLayout(const BootSector& boot, FatLayout& layout, std::string& problem) {
    switch (fat::computeLayout(boot, layout)) {
    case fat::LayoutProblem::None:
        return true;
    case fat::LayoutProblem::SectorSize:
        problem = "bytes per sector " + std::to_string(boot.bytesPerSector) + " is not a FAT value";
        return false;
    case fat::LayoutProblem::ClusterSize:
        problem = "sectors per cluster " + std::to_string(boot.sectorsPerCluster) +
                  " is not a power of two";
        return false;
    case fat::LayoutProblem::ZeroField:
        problem = "reserved sectors, FAT count, FAT size and root entries must not be 0";
        return false;
    case fat::LayoutProblem::NoRoomForData:
        problem = "the FATs and the root directory leave no room for data";
        return false;
    }
    // Reached only for a value that no case above names, so that such a value still fails with a
    // message.
    problem = "the boot sector describes no FAT volume";
    return false;
}

} // namespace

bool deriveLayout(const BootSector& boot, uint32_t imageSectors, FatLayout& layout,
                  std::string& problem) {
    if (!computeLayout(boot, layout, problem)) return false;
    // The root directory must lie inside the image for it to be read at all.
    const uint64_t rootEnd = uint64_t{layout.firstDataSector} * layout.sectorBytes;
    // Compared in bytes because the volume's own sector size may differ from SectorBytes, and in
    // 64 bits so that the products cannot wrap. A root directory ending exactly at the image's end
    // passes.
    if (rootEnd > uint64_t{imageSectors} * SectorBytes) {
        problem = "the root directory lies beyond the end of the image";
        return false;
    }
    return true;
}

namespace {

// The two fields are tested independently, so a boot sector wrong in both yields two sentences.
void addFieldMismatches(const BootSector& boot, const DiskFormat& format,
                        std::vector<std::string>& mismatches) {
    if (boot.bytesPerSector != format.bytesPerSector) {
        mismatches.push_back("bytes per sector is " + std::to_string(boot.bytesPerSector) +
                             ", not " + std::to_string(format.bytesPerSector));
    }
    if (boot.sectorsPerCluster != format.sectorsPerCluster) {
        mismatches.push_back("sectors per cluster is " + std::to_string(boot.sectorsPerCluster) +
                             ", not " + std::to_string(format.sectorsPerCluster));
    }
}

// A format accepts up to two cluster counts; equal ones are named once. The pair {353, 354} reads
// "353 or 354", the pair {713, 713} just "713".
void addClusterMismatch(const FatLayout& layout, const DiskFormat& format,
                        std::vector<std::string>& mismatches) {
    if (format.acceptsClusters(layout.clusterCount)) return;
    std::string accepted = groupedNumber(format.acceptedClusters[0]);
    if (format.acceptedClusters[1] != format.acceptedClusters[0]) {
        accepted += " or " + groupedNumber(format.acceptedClusters[1]);
    }
    mismatches.push_back("it has " + groupedNumber(layout.clusterCount) + " clusters, not " +
                         accepted);
}

} // namespace

std::vector<std::string> diskCheckMismatches(const BootSector& boot, const DiskFormat& format) {
    // A boot sector that describes no FAT volume at all (a diskette never formatted) says so alone.
    FatLayout layout{};
    std::string problem;
    if (!computeLayout(boot, layout, problem)) return {problem};
    std::vector<std::string> mismatches;
    addFieldMismatches(boot, format, mismatches);
    addClusterMismatch(layout, format, mismatches);
    return mismatches;
}

// Fields are compared before the layout is derived, so their differences are reported even when
// derivation fails. With 3 sectors per cluster where 2 are wanted, the list holds both "sectors
// per cluster is 3, not 2" and the power-of-two message. Total sectors and clusters need a layout,
// hence the early return.
std::vector<std::string> layoutMismatches(const BootSector& boot, const DiskFormat& format) {
    std::vector<std::string> mismatches;
    addFieldMismatches(boot, format, mismatches);
    FatLayout layout{};
    std::string problem;
    if (!deriveLayout(boot, format.sectorCount, layout, problem)) {
        mismatches.push_back(problem);
        return mismatches;
    }
    if (layout.totalSectors != format.sectorCount) {
        mismatches.push_back("total sectors is " + groupedNumber(layout.totalSectors) + ", not " +
                             groupedNumber(format.sectorCount));
    }
    addClusterMismatch(layout, format, mismatches);
    return mismatches;
}

std::string entryName(const DirectoryEntry& entry) {
    char name[8];
    std::memcpy(name, entry.name, sizeof name);
    // 0xE5 as a first byte marks a deleted entry, so a live name starting with that character is
    // stored with 0x05 and turned back here.
    if (static_cast<uint8_t>(name[0]) == EntryKanjiE5) name[0] = static_cast<char>(EntryDeleted);
    std::string result = trimmed(name, sizeof name);
    const std::string extension = trimmed(entry.extension, sizeof entry.extension);
    if (!extension.empty()) result += "." + extension;
    return result;
}

RootDirectory readRootDirectory(const uint8_t* image, uint32_t imageBytes,
                                const FatLayout& layout) {
    RootDirectory directory;
    const uint64_t begin = uint64_t{layout.firstRootSector} * layout.sectorBytes;
    const uint64_t end = uint64_t{layout.firstDataSector} * layout.sectorBytes;
    // An entry is read only if it lies whole inside both the root directory and the image, so a
    // short image cuts the list instead of being read past its end. A root from sector 19 up to
    // sector 33 at 512 bytes spans offsets 9,728 to 16,896, which is 224 entries of 32 bytes.
    for (uint64_t offset = begin;
         offset + DirectoryEntryBytes <= end && offset + DirectoryEntryBytes <= imageBytes;
         offset += DirectoryEntryBytes) {
        DirectoryEntry entry;
        std::memcpy(&entry, image + offset, sizeof entry);
        const uint8_t first = static_cast<uint8_t>(entry.name[0]);
        // In FAT no entry in use follows this marker, so the rest is not looked at.
        if (first == EntryEndOfDirectory) break;
        if (first == EntryDeleted) continue;
        // Must precede the label test: the long-name value is a combination of bits that includes
        // the volume label bit, so all of them have to match.
        if ((entry.attributes & AttributeLongName) == AttributeLongName) continue;
        if (entry.attributes & AttributeVolumeLabel) {
            // The first label wins. Its 11 characters run across the name and extension fields
            // without a dot, so they are joined before trimming.
            if (directory.volumeLabel.empty()) {
                std::string label(entry.name, sizeof entry.name);
                label.append(entry.extension, sizeof entry.extension);
                directory.volumeLabel = trimmed(label.data(), label.size());
            }
            continue;
        }
        directory.files.push_back(
            {entryName(entry), entry.attributes, entry.size, entry.date, entry.time});
    }
    return directory;
}

} // namespace selffile
