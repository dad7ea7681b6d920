// The three diskette formats a self-file can carry, and how the DOS program picks one: by the
// whole file's size alone, the largest image that fits first.
#pragma once

#include <cstdint>

namespace selffile {

constexpr uint32_t SectorBytes = 512;

// One supported diskette format, with what DOS's Get Disk Free Space must report for a diskette
// of that format before the DOS program writes to it.
struct DiskFormat {
    const char* name;            // as a person names it: "3.5-inch 720 KB"
    uint16_t sectorCount;        // the image's length in 512-byte sectors
    uint32_t imageBytes;         // sectorCount * 512; also the smallest file of this format
    uint16_t bytesPerSector;     // reported by DOS for a matching diskette
    uint16_t sectorsPerCluster;  // reported by DOS for a matching diskette
    uint16_t acceptedClusters[2];
    uint8_t acceptedClusterChoices;  // how many of acceptedClusters count
    uint16_t chunkCount;             // transfers of 18 sectors

    bool acceptsClusters(uint32_t totalClusters) const;
};

constexpr uint32_t DiskFormatCount = 3;

// Ordered from the smallest to the largest image.
extern const DiskFormat DiskFormats[DiskFormatCount];

// The format the DOS program chooses for a file of `fileBytes` bytes, or nullptr when the file
// is too small to hold even the smallest image.
const DiskFormat* formatByFileSize(uint32_t fileBytes);

// The format whose image is exactly `imageBytes` long, or nullptr.
const DiskFormat* formatByImageSize(uint64_t imageBytes);

} // namespace selffile
