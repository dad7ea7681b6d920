#include "program/image/image.h"

#include "program/console/messages.h"
#include "program/dos/dos.h"
#include "program/run/state.h"

namespace image {

using format::DiskFormat;
using format::DiskFormatCount;
using format::DiskFormats;
using format::TrailerBytes;

namespace {

char DefaultName[] = "MERVOK.EXE";

// The trailer as it must read, but for its first byte, which is stored as '*' and set to '<'
// just before the comparison: so the executable holds the trailer's pattern once, at its end.
// The rest of the array, its 16 zero bytes, is zero.
char ExpectedTrailer[TrailerBytes] = MERVOK_TRAILER_STORED_TEXT;

}  // namespace

void openImage() {
    using namespace console;
    run::RunState& state = run::State;

    const dos::Result opened = dos::openFileReadOnly(state.SelfPath[0] ? state.SelfPath : DefaultName);
    if (opened.failed) run::endRun(MsgNotFound, run::exit_code::NotFound);
    state.SelfHandle = opened.value;

    const dos::SeekResult end = dos::moveFilePointer(state.SelfHandle, dos::SeekMethod::FromEnd, 0);
    if (end.failed) run::endRunWithStatus(MsgSizeError, run::exit_code::SizeError, end.error);
    const uint32_t fileBytes = end.position;

    // The whole file's size decides: the largest format whose image fits into the file.
    const DiskFormat* format = DiskFormats;
    while (fileBytes < format->imageBytes) {
        if (++format == DiskFormats + DiskFormatCount) run::endRun(MsgNoImage, run::exit_code::NoImage);
    }
    state.SectorCount = format->sectorCount;
    state.FormatIndex = uint8_t(format - DiskFormats);

    // Unsigned: a file with fewer than 32 bytes in front of its image wraps to a far position.
    const uint32_t trailerAt = fileBytes - format->imageBytes - TrailerBytes;
    const dos::SeekResult at = dos::moveFilePointer(state.SelfHandle, dos::SeekMethod::FromStart, trailerAt);
    if (at.failed) run::endRunWithStatus(MsgSeekError, run::exit_code::SeekError, at.error);

    // The bytes read serve only the comparison below: they live on the stack, not in the file.
    char trailerRead[TrailerBytes];
    // On failure the value is DOS's error code, on a short read the number of bytes read.
    const dos::Result read = dos::readFile(state.SelfHandle, trailerRead, TrailerBytes);
    if (read.failed || read.value != TrailerBytes) {
        run::endRunWithStatus(MsgReadError, run::exit_code::ReadError, read.value);
    }

    ExpectedTrailer[0] = MERVOK_TRAILER_FIRST;
    if (!dos::sameBytes(trailerRead, ExpectedTrailer, TrailerBytes)) {
        run::endRun(MsgNoTrailer, run::exit_code::NoTrailer);
    }
}

#ifdef MERVOK_HOSTED
void restoreExpectedTrailer() { ExpectedTrailer[0] = MERVOK_TRAILER_STORED_FIRST; }
#endif

}  // namespace image
