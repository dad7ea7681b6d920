#include "selffile/self_file.h"

#include <cstring>

namespace selffile {

// The text and, as the rest of the array, its zero bytes.
const uint8_t Trailer[format::TrailerBytes] = MERVOK_TRAILER_TEXT;

Placement placeInFile(uint32_t fileBytes) {
    Placement placement{formatByFileSize(fileBytes), 0, 0};
    if (placement.format == nullptr) return placement;
    // Unsigned 32-bit arithmetic on purpose: the DOS program does not test that there are 32
    // bytes in front of the image, so a file barely longer than an image wraps around.
    placement.imageOffset = fileBytes - placement.format->imageBytes;
    placement.trailerPosition = placement.imageOffset - format::TrailerBytes;
    return placement;
}

bool trailerInsideFile(const Placement& placement, uint32_t fileBytes) {
    return placement.format != nullptr && placement.imageOffset >= format::TrailerBytes &&
           placement.trailerPosition < fileBytes;
}

uint32_t firstTrailerDifference(const uint8_t* found) {
    for (uint32_t offset = 0; offset < format::TrailerBytes; ++offset) {
        if (found[offset] != Trailer[offset]) return offset;
    }
    return format::TrailerBytes;
}

Verdict judge(uint64_t fileBytes, const uint8_t* trailerFound) {
    if (fileBytes > LargestDosFileBytes) return Verdict::TooLargeForDos;
    const uint32_t size = static_cast<uint32_t>(fileBytes);
    const Placement placement = placeInFile(size);
    if (placement.format == nullptr) return Verdict::NoImage;
    if (!trailerInsideFile(placement, size)) return Verdict::TrailerBeyondEnd;
    if (firstTrailerDifference(trailerFound) != format::TrailerBytes) return Verdict::TrailerMismatch;
    return Verdict::Accepted;
}

DosOutcome dosOutcome(Verdict verdict) {
    switch (verdict) {
    case Verdict::NoImage:
        return {3, "De inhoud van bestand MERVOK.EXE is ongeldig;",
                "refuses it: the file is smaller than the smallest image", ""};
    case Verdict::TrailerBeyondEnd:
        // DOS lets a file pointer move past the end; a read there returns no bytes at all.
        return {2, "Fout tijdens lezen bestand MERVOK.EXE (AX=0000h).",
                "refuses it: the trailer position lies past the file's end",
                "17 where DOS refuses the seek"};
    case Verdict::TrailerMismatch:
        return {22, "De inhoud van bestand MERVOK.EXE is ongeldig,",
                "refuses it: no trailer in front of the image", ""};
    case Verdict::Accepted: return {0, "", "accepts it and asks for a diskette", ""};
    case Verdict::TooLargeForDos:
        return {0, "", "never sees it: DOS cannot hold a file of 4 GiB or more", ""};
    }
    return {0, "", "", ""};
}

} // namespace selffile
