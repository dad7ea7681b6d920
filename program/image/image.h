// The self-file: the tool's own executable followed directly by the raw image of a whole
// diskette, with the 32-byte trailer in front of the image. Which of the three diskette formats
// the image has follows from the file's size alone.
#pragma once

#include <stdint.h>

namespace image {

// One supported diskette format: the image's size, the prompt that asks for such a diskette, and
// what DOS must report for a matching one.
struct DiskFormat {
    uint16_t sectorCount;        // the image's 512-byte sectors; identifies the format
    uint32_t imageBytes;         // 512 x sectorCount: also the smallest file of this format
    char* promptHead;
    uint16_t bytesPerSector;
    uint16_t sectorsPerCluster;
    uint16_t totalClusters[2];   // the accepted totals (the same value twice where only one is)
};

constexpr uint16_t TrailerBytes = 32;

// The three formats, largest first: the order in which a file's size is tested.
extern const DiskFormat DiskFormats[3];

// The format of a sector count that openImage set.
const DiskFormat& diskFormatFor(uint16_t sectorCount);

// Under DOS 3.0 and later: the program's full path from the environment into SelfPath.
void locateSelfFile();

// Opens the self-file, fixes the format from its size, proves the trailer and leaves the file at
// the image's first byte. Every failure ends the run.
void openImage();

#ifdef MERVOK_HOSTED
void restoreExpectedTrailer();
#endif

} // namespace image
