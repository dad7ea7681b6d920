// What the DOS program decides about a self-file: the format by the whole file's size, the place
// of the trailer in front of the image, and whether the 32 bytes there are the trailer.
#pragma once

#include "selffile/disk_format.h"

#include <cstdint>

namespace selffile {

// The closing marker of the DOS program's stack area and its 16 zero bytes: the last 32 bytes
// of the bare executable, directly in front of the carried image.
extern const uint8_t Trailer[format::TrailerBytes];

// The largest file the DOS program can see: DOS keeps file sizes in 32 bits.
constexpr uint64_t LargestDosFileBytes = 0xFFFFFFFFu;

enum class Verdict {
    NoImage,           // smaller than the smallest image: exit 3
    TrailerBeyondEnd,  // the trailer position wrapped below zero: a read of 0 bytes, exit 2
    TrailerMismatch,   // the 32 bytes in front of the image are not the trailer: exit 22
    Accepted,          // the DOS program goes on to the prompt
    TooLargeForDos,    // a host file that no DOS file system can hold
};

// Where the DOS program looks, decided from the file's size alone.
struct Placement {
    const format::DiskFormat* format;  // nullptr when the file holds no image
    uint32_t trailerPosition;          // S - 512*N - 32 in 32-bit unsigned arithmetic (it may wrap)
    uint32_t imageOffset;              // S - 512*N: the image's first byte
};

Placement placeInFile(uint32_t fileBytes);

// True when the trailer position lies wholly inside a file of `fileBytes` bytes. It does exactly
// when the subtraction did not wrap around.
[[nodiscard]] bool trailerInsideFile(const Placement& placement, uint32_t fileBytes);

// The verdict on a file of `fileBytes` bytes; `trailerFound` holds the 32 bytes at the trailer
// position and is read only when the trailer lies inside the file.
[[nodiscard]] Verdict judge(uint64_t fileBytes, const uint8_t* trailerFound);

// The offset of the first byte in which `found` differs from the trailer, or TrailerBytes.
uint32_t firstTrailerDifference(const uint8_t* found);

// What the DOS program does for a verdict: its exit code (0 while it goes on to the prompt), the
// first line of the message it shows, and the same in plain English.
struct DosOutcome {
    uint8_t exitCode;
    const char* dosMessage;
    const char* explanation;
    const char* exitNote;  // what else the exit code may be, or ""
};

DosOutcome dosOutcome(Verdict verdict);

}  // namespace selffile
