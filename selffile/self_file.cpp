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

// An exit code in decimal in front of `rest`.
template <unsigned long N>
struct CodeNote {
    char text[3 + N];
};

template <unsigned long N>
constexpr CodeNote<N> noteOf(uint8_t exitCode, const char (&rest)[N]) {
    CodeNote<N> note{};
    unsigned long length = 0;
    if (exitCode >= 100) note.text[length++] = char('0' + exitCode / 100);
    if (exitCode >= 10) note.text[length++] = char('0' + exitCode / 10 % 10);
    note.text[length++] = char('0' + exitCode % 10);
    for (unsigned long i = 0; i < N; ++i) note.text[length++] = rest[i];
    return note;
}

constexpr auto SeekRefusedNote = noteOf(format::exit_code::SeekError, " where DOS refuses the seek");

} // namespace

DosOutcome dosOutcome(Verdict verdict) {
    using namespace format::exit_code;
    switch (verdict) {
    case Verdict::NoImage:
        return {NoImage, NoImageLine.text, "refuses it: the file is smaller than the smallest image", ""};
    case Verdict::TrailerBeyondEnd:
        // DOS lets a file pointer move past the end; a read there returns no bytes at all.
        return {ReadError, ReadNothingLine.text, "refuses it: the trailer position lies past the file's end",
                SeekRefusedNote.text};
    case Verdict::TrailerMismatch:
        return {NoTrailer, NoTrailerLine.text, "refuses it: no trailer in front of the image", ""};
    case Verdict::Accepted: return {0, "", "accepts it and asks for a diskette", ""};
    case Verdict::TooLargeForDos:
        return {0, "", "never sees it: DOS cannot hold a file of 4 GiB or more", ""};
    }
    return {0, "", "", ""};
}

} // namespace selffile
