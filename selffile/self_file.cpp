#include "selffile/self_file.h"

#include "format/exit_codes.h"
#include "program/console/catalogue.h"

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

namespace {

// The first lines that the DOS program shows, from its own catalogue.
constexpr auto NoImageLine = console::firstLineOf(console::stored::MsgNoImage);
constexpr auto ReadNothingLine = console::firstLineOf(console::stored::MsgReadError, 0);  // 0 bytes read
constexpr auto NoTrailerLine = console::firstLineOf(console::stored::MsgNoTrailer);

// The other exit code of a trailer past the end, for a DOS that refuses the seek there.
constexpr char SeekRefusedNote[] = "17 where DOS refuses the seek";
static_assert(format::exit_code::SeekError == 17, "the note names the exit code of a refused seek");

}  // namespace

DosOutcome dosOutcome(Verdict verdict) {
    using namespace format::exit_code;
    switch (verdict) {
    case Verdict::NoImage:
        return {NoImage, NoImageLine.text, "refuses it: the file is smaller than the smallest image", ""};
    case Verdict::TrailerBeyondEnd:
        // DOS lets a file pointer move past the end; a read there returns no bytes at all.
        return {ReadError, ReadNothingLine.text, "refuses it: the trailer position lies past the file's end",
                SeekRefusedNote};
    case Verdict::TrailerMismatch:
        return {NoTrailer, NoTrailerLine.text, "refuses it: no trailer in front of the image", ""};
    case Verdict::Accepted: return {0, "", "accepts it and asks for a diskette", ""};
    case Verdict::TooLargeForDos: return {0, "", "never sees it: DOS cannot hold a file of 4 GiB or more", ""};
    }
    return {0, "", "", ""};
}

}  // namespace selffile
