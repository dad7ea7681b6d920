#include "program/image/image.h"

#include "program/console/messages.h"
#include "program/dos/dos.h"
#include "program/run/run.h"

namespace image {

const DiskFormat DiskFormats[3] = {
    {2880, 2880UL * 512, console::MsgInsert144, 512, 1, {2847, 2847}},  // 3.5-inch 1.44 MB
    {1440, 1440UL * 512, console::MsgInsert720, 512, 2, {713, 713}},    // 3.5-inch 720 KB
    {720, 720UL * 512, console::MsgInsert360, 512, 2, {353, 354}},      // 5.25-inch 360 KB
};

namespace {

char DefaultName[] = "MERVOK.EXE";

// The trailer as it must read, but for its first byte, which is stored as '*' and set to '<'
// just before the comparison: so the executable holds the trailer's pattern once, at its end.
char ExpectedTrailer[TrailerBytes] = "*SS<MERVOK__<SS<";
char TrailerRead[TrailerBytes];

} // namespace

const DiskFormat& diskFormatFor(uint16_t sectorCount) {
    const DiskFormat* format = DiskFormats;
    while (format->sectorCount != sectorCount) ++format;
    return *format;
}

void openImage() {
    using namespace console;
    run::RunState& state = run::State;

    const dos::Result opened = dos::openFileReadOnly(state.SelfPath[0] ? state.SelfPath : DefaultName);
    if (opened.failed) run::endRun(MsgNotFound, run::ExitNotFound);
    state.SelfHandle = opened.value;

    const dos::SeekResult end = dos::moveFilePointer(state.SelfHandle, dos::SeekMethod::FromEnd, 0);
    if (end.failed) run::endRunWithStatus(MsgSizeError, run::ExitSizeError, end.error);
    const uint32_t fileBytes = end.position;

    // The whole file's size decides: the largest format whose image fits into the file.
    const DiskFormat* format = DiskFormats;
    while (fileBytes < format->imageBytes) {
        if (++format == DiskFormats + 3) run::endRun(MsgNoImage, run::ExitNoImage);
    }
    state.SectorCount = format->sectorCount;

    // Unsigned: a file with fewer than 32 bytes in front of its image wraps to a far position.
    const uint32_t trailerAt = fileBytes - format->imageBytes - TrailerBytes;
    const dos::SeekResult at = dos::moveFilePointer(state.SelfHandle, dos::SeekMethod::FromStart, trailerAt);
    if (at.failed) run::endRunWithStatus(MsgSeekError, run::ExitSeekError, at.error);

    // On failure the value is DOS's error code, on a short read the number of bytes read.
    const dos::Result read = dos::readFile(state.SelfHandle, TrailerRead, TrailerBytes);
    if (read.failed || read.value != TrailerBytes) run::endRunWithStatus(MsgReadError, run::ExitReadError, read.value);

    ExpectedTrailer[0] = '<';
    for (uint16_t i = 0; i < TrailerBytes; ++i) {
        if (TrailerRead[i] != ExpectedTrailer[i]) run::endRun(MsgNoTrailer, run::ExitNoTrailer);
    }
}

#ifdef MERVOK_HOSTED
void restoreExpectedTrailer() {
    ExpectedTrailer[0] = '*';
}
#endif

} // namespace image
