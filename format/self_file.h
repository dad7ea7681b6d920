// The self-file's facts, in one place for every build: the DOS program (g++ -m16, freestanding),
// the host tools and the DOS machine, and (the macros) the start-up assembly.
//
// A self-file is the bare DOS executable, whose last 32 bytes are the trailer, directly followed
// by the raw image of a whole diskette in one of three formats. The format follows from the whole
// file's size alone: the largest image that fits, so the table below is in that order.
//
// Only fixed-width integers and constexpr data: nothing here needs a library, and nothing is
// emitted into a program that does not use it.
#pragma once

// The trailer: these 16 characters, then 16 zero bytes. The DOS program stores the trailer that it
// expects with '*' in place of the first character and puts the '<' back just before it compares,
// so that the executable holds the trailer's pattern once, at its end.
#define MERVOK_TRAILER_AFTER_FIRST "SS<MERVOK__<SS<"
#define MERVOK_TRAILER_TEXT "<" MERVOK_TRAILER_AFTER_FIRST
#define MERVOK_TRAILER_STORED_TEXT "*" MERVOK_TRAILER_AFTER_FIRST
#define MERVOK_TRAILER_FIRST '<'
#define MERVOK_TRAILER_STORED_FIRST '*'
#define MERVOK_TRAILER_ZERO_BYTES 16
// The markers that bracket the executable's areas have the trailer's shape: four characters,
// "MERVOK__", the same four again.
#define MERVOK_MARKER(side) side "MERVOK__" side

#ifndef __ASSEMBLER__

#include <stdint.h>

namespace format {

constexpr uint16_t SectorBytes = 512;
// Every image passes in chunks of 18 sectors: one cylinder of a 360 KB or 720 KB diskette, one
// track of a 1.44 MB diskette.
constexpr uint16_t ChunkSectors = 18;
constexpr uint16_t ChunkBytes = ChunkSectors * SectorBytes;  // 9,216

constexpr uint16_t TrailerTextBytes = sizeof(MERVOK_TRAILER_TEXT) - 1;           // 16
constexpr uint16_t TrailerBytes = TrailerTextBytes + MERVOK_TRAILER_ZERO_BYTES;  // 32
inline constexpr char TrailerText[] = MERVOK_TRAILER_TEXT;
static_assert(TrailerBytes == 32, "the trailer is 32 bytes");

constexpr bool sameText(const char* left, const char* right) {
    while (*left != 0 && *left == *right) ++left, ++right;
    return *left == *right;
}
static_assert(sameText(MERVOK_MARKER("<SS<"), MERVOK_TRAILER_TEXT),
              "the trailer begins with the stack area's closing marker");

// One supported diskette format: the image it carries, and what DOS's Get Disk Free Space must
// report for a diskette of that format before the DOS program writes to it.
struct DiskFormat {
    uint32_t imageBytes;   // SectorBytes x sectorCount; also the smallest file of the format
    uint16_t sectorCount;  // the image's sectors; identifies the format
    uint16_t bytesPerSector;
    uint16_t sectorsPerCluster;
    uint16_t acceptedClusters[2];  // the same value twice where only one is accepted
    uint16_t chunkCount;           // transfers of ChunkSectors

    // program/diskette/confirm.cpp spells the same test out on DOS's 16-bit count: a call of this
    // costs MERVOK.EXE 8 bytes.
    constexpr bool acceptsClusters(uint32_t totalClusters) const {
        return totalClusters == acceptedClusters[0] || totalClusters == acceptedClusters[1];
    }
};

// Positions in DiskFormats: the order in which a file's size is tested, largest image first.
enum FormatIndex : uint8_t {
    Format144 = 0,
    Format720 = 1,
    Format360 = 2
};
constexpr uint8_t DiskFormatCount = 3;

inline constexpr DiskFormat DiskFormats[DiskFormatCount] = {
    {2880UL * SectorBytes, 2880, SectorBytes, 1, {2847, 2847}, 2880 / ChunkSectors},  // 3.5-inch 1.44 MB
    {1440UL * SectorBytes, 1440, SectorBytes, 2, {713, 713}, 1440 / ChunkSectors},    // 3.5-inch 720 KB
    {720UL * SectorBytes, 720, SectorBytes, 2, {353, 354}, 720 / ChunkSectors},       // 5.25-inch 360 KB
};

// How DOS formats a diskette of each format (the same order): for the tools that build, read or
// describe diskettes. The DOS program itself relies only on DiskFormats.
//
// A carried format is one row here and in DiskFormats, and its prompt in the DOS program's
// messages (program/console/catalogue.h): the build (cmake/disk_formats.cmake reads the rows
// below), the install, the host tools and their texts take everything else from these rows.
struct DisketteLayout {
    const char* name;  // as a person names it: "3.5-inch 720 KB"
    uint16_t cylinders;
    uint8_t heads;
    uint8_t sectorsPerTrack;
    uint8_t sectorsPerCluster;
    uint8_t fatSectors;  // sectors of each of the two FATs
    uint16_t rootEntries;
    uint8_t media;          // the media descriptor byte
    const char* key;        // the build's name of it, its size in KB as mformat -f takes it
    const char* dutchName;  // as the diskette's Dutch texts name it: "3,5 inch, 720 KB"
    const char* imageName;  // its diagnosis diskette in the build: "DIAG720.IMG"
    const char* selfFile;   // its self-file below the share folder: "MERVOK.EXE" (default)
};

constexpr uint8_t FatCount = 2;
constexpr uint16_t ReservedSectors = 1;

inline constexpr DisketteLayout DisketteLayouts[DiskFormatCount] = {
    {"3.5-inch 1.44 MB", 80, 2, 18, 1, 9, 224, 0xF0, "1440", "3,5 inch, 1,44 MB", "DIAG144.IMG", "1440/MERVOK.EXE"},
    {"3.5-inch 720 KB", 80, 2, 9, 2, 3, 112, 0xF9, "720", "3,5 inch, 720 KB", "DIAG720.IMG", "MERVOK.EXE"},
    {"5.25-inch 360 KB", 40, 2, 9, 2, 2, 112, 0xFD, "360", "5,25 inch, 360 KB", "DIAG360.IMG", "360/MERVOK.EXE"},
};

// The formats that the host tools name but MERVOK does not carry: a file or a drive of their
// size is such a diskette, of a format that no self-file holds (no key, no image, no self-file).
constexpr uint8_t HostOnlyFormatCount = 2;
inline constexpr DisketteLayout HostOnlyLayouts[HostOnlyFormatCount] = {
    {"5.25-inch 1.2 MB", 80, 2, 15, 1, 7, 224, 0xF9, nullptr, nullptr, nullptr, nullptr},
    {"3.5-inch 2.88 MB", 80, 2, 36, 2, 9, 240, 0xF0, nullptr, nullptr, nullptr, nullptr},
};

// The bytes of a whole diskette formatted as `layout` says.
constexpr uint32_t imageBytesOf(const DisketteLayout& layout) {
    return uint32_t(layout.cylinders) * layout.heads * layout.sectorsPerTrack * SectorBytes;
}

// The clusters of a diskette formatted as `layout` says, as DOS counts them.
constexpr uint32_t clustersOf(const DisketteLayout& layout) {
    const uint32_t sectors = uint32_t(layout.cylinders) * layout.heads * layout.sectorsPerTrack;
    const uint32_t rootSectors = (uint32_t(layout.rootEntries) * 32 + SectorBytes - 1) / SectorBytes;
    return (sectors - ReservedSectors - FatCount * layout.fatSectors - rootSectors) / layout.sectorsPerCluster;
}

// The two tables describe the same formats.
constexpr bool layoutsMatchFormats() {
    for (uint8_t index = 0; index < DiskFormatCount; ++index) {
        const DiskFormat& format = DiskFormats[index];
        const DisketteLayout& layout = DisketteLayouts[index];
        if (uint32_t(layout.cylinders) * layout.heads * layout.sectorsPerTrack != format.sectorCount ||
            layout.sectorsPerCluster != format.sectorsPerCluster || !format.acceptsClusters(clustersOf(layout)) ||
            format.imageBytes != uint32_t(format.sectorCount) * SectorBytes ||
            format.chunkCount * ChunkSectors != format.sectorCount ||
            (index > 0 && DiskFormats[index - 1].imageBytes <= format.imageBytes))
            return false;
    }
    return true;
}
static_assert(layoutsMatchFormats(), "the diskette layouts, the formats and their order agree");

// The index of the format whose image is `sectorCount` sectors long; DiskFormatCount for none.
constexpr uint8_t formatIndexOf(uint16_t sectorCount) {
    uint8_t index = 0;
    while (index < DiskFormatCount && DiskFormats[index].sectorCount != sectorCount) ++index;
    return index;
}

}  // namespace format

#endif  // __ASSEMBLER__
