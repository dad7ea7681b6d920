#include "tests/support/diskette.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testsupport {

uint16_t sectorCountOf(const format::DisketteLayout& layout) {
    return static_cast<uint16_t>(layout.cylinders * layout.heads * layout.sectorsPerTrack);
}

DisketteBlueprint standardDiskette(const format::DisketteLayout& layout) {
    fat::BootSector boot{};
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(boot.jump, jump, sizeof jump);
    std::memcpy(boot.oemName, "MERVOKTS", 8);
    boot.bytesPerSector = format::SectorBytes;
    boot.sectorsPerCluster = layout.sectorsPerCluster;
    boot.reservedSectors = format::ReservedSectors;
    boot.fatCount = format::FatCount;
    boot.rootEntries = layout.rootEntries;
    boot.totalSectors16 = sectorCountOf(layout);
    boot.media = layout.media;
    boot.sectorsPerFat = layout.fatSectors;
    boot.sectorsPerTrack = layout.sectorsPerTrack;
    boot.heads = layout.heads;
    boot.extendedSignature = fat::ExtendedBootSignature;
    boot.volumeSerial = 0x1995'0515;
    std::memcpy(boot.volumeLabel, "NO NAME    ", 11);
    std::memcpy(boot.fileSystemType, "FAT12   ", 8);
    boot.signature = fat::BootSignature;
    return {boot, imageBytesOf(layout)};
}

// A copy number equal to fatCount gives the first byte behind the last FAT, which
// rootDirectoryOffset uses. With one reserved sector and two FATs of nine: 512, 5120, then 9728.
size_t fatOffset(const fat::BootSector& boot, unsigned copy) {
    return (size_t{boot.reservedSectors} + size_t{copy} * boot.sectorsPerFat) * boot.bytesPerSector;
}

size_t rootDirectoryOffset(const fat::BootSector& boot) { return fatOffset(boot, boot.fatCount); }

// Clusters are numbered from 2, so a smaller number would wrap. The root directory is rounded up
// to whole sectors: 224 entries of 32 bytes take 14, which puts cluster 2 at 9728 + 7168 = 16896
// on a 1.44 MB diskette.
size_t clusterOffset(const fat::BootSector& boot, uint16_t cluster) {
    const size_t rootBytes = size_t{boot.rootEntries} * fat::DirectoryEntryBytes;
    const size_t rootSectors = (rootBytes + boot.bytesPerSector - 1) / boot.bytesPerSector;
    const size_t sectorsFromRoot = rootSectors + size_t(cluster - 2) * boot.sectorsPerCluster;
    return rootDirectoryOffset(boot) + sectorsFromRoot * boot.bytesPerSector;
}

Bytes formattedDiskette(const DisketteBlueprint& blueprint, uint8_t fill) {
    const fat::BootSector& boot = blueprint.boot;
    Bytes image(blueprint.imageBytes, fill);
    const size_t systemArea = clusterOffset(boot, 2);
    // Checked before the fill below, which would otherwise run past the end of the image.
    if (systemArea > image.size()) throw std::invalid_argument("the boot sector's system area exceeds the image");
    std::fill(image.begin(), image.begin() + systemArea, 0);
    std::memcpy(image.data(), &boot, sizeof boot);
    for (unsigned copy = 0; copy < boot.fatCount; ++copy) {
        uint8_t* table = image.data() + fatOffset(boot, copy);
        // These three bytes are the reserved entries 0 and 1; with media byte F0h they read FF0h
        // and FFFh.
        table[0] = boot.media;
        table[1] = 0xFF;
        table[2] = 0xFF;
    }
    return image;
}

Bytes formattedDiskette(const format::DisketteLayout& layout, uint8_t fill) {
    return formattedDiskette(standardDiskette(layout), fill);
}

// Entries take one and a half bytes: cluster 2 starts at byte 3 and cluster 3 at byte 4, in its
// high nibble. Each branch keeps the neighbour's nibble and drops value bits above the twelfth.
void setFatEntry(Bytes& image, const fat::BootSector& boot, uint16_t cluster, uint16_t value) {
    for (unsigned copy = 0; copy < boot.fatCount; ++copy) {
        uint8_t* entry = image.data() + fatOffset(boot, copy) + cluster * 3 / 2;
        // Two entries share the middle byte of every three: an odd cluster has its high nibble.
        if (cluster & 1) {
            entry[0] = static_cast<uint8_t>((entry[0] & 0x0F) | ((value & 0x0F) << 4));
            entry[1] = static_cast<uint8_t>(value >> 4);
        } else {
            entry[0] = static_cast<uint8_t>(value);
            entry[1] = static_cast<uint8_t>((entry[1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
}

// For first 5 and count 3 it writes 5 to 6, 6 to 7 and 7 to FFFh. A count of 0 writes nothing.
void chainClusters(Bytes& image, const fat::BootSector& boot, uint16_t first, uint16_t count) {
    for (uint16_t cluster = first; cluster < first + count; ++cluster) {
        const bool last = cluster + 1 == first + count;
        setFatEntry(image, boot, cluster, last ? uint16_t{0xFFF} : uint16_t(cluster + 1));
    }
}

// The slot must be below rootEntries, or the entry lands in the clusters behind the directory.
void putRootEntry(Bytes& image, const fat::BootSector& boot, unsigned slot, const fat::DirectoryEntry& entry) {
    std::memcpy(image.data() + rootDirectoryOffset(boot) + size_t{slot} * sizeof entry, &entry, sizeof entry);
}

Bytes sampleDiskette(const format::DiskFormat& format) {
    const uint8_t index = format::formatIndexOf(format.sectorCount);
    if (index == format::DiskFormatCount) throw std::invalid_argument("no such diskette format");
    DisketteBlueprint blueprint = standardDiskette(format::DisketteLayouts[index]);
    blueprint.boot.volumeSerial = 0x12345678;
    std::memcpy(blueprint.boot.volumeLabel, "TESTDISK   ", 11);
    const fat::BootSector& boot = blueprint.boot;
    Bytes image = formattedDiskette(blueprint);

    fat::DirectoryEntry label{};
    std::memcpy(label.name, "TESTDISK", 8);
    std::memcpy(label.extension, "   ", 3);
    label.attributes = fat::AttributeVolumeLabel;
    fat::DirectoryEntry file{};
    std::memcpy(file.name, "HELLO   ", 8);
    std::memcpy(file.extension, "TXT", 3);
    file.attributes = fat::AttributeArchive;
    file.date = static_cast<uint16_t>(((1995 - 1980) << 9) | (5 << 5) | 15);
    // DOS stores seconds halved: 12 * 2048 + 34 * 32 + 28 = 25692, or 645Ch.
    file.time = static_cast<uint16_t>((12 << 11) | (34 << 5) | (56 / 2));
    file.firstCluster = 2;
    file.size = 5;
    putRootEntry(image, boot, 0, label);
    putRootEntry(image, boot, 1, file);
    // Five bytes fit in one cluster, so entry 2 is at once the end of the chain; the rest of the
    // cluster keeps the fill byte.
    chainClusters(image, boot, 2, 1);
    std::memcpy(image.data() + clusterOffset(boot, 2), "hallo", 5);
    return image;
}

}  // namespace testsupport
