#include "program/diskette/diskette.h"

#include "program/console/messages.h"
#include "program/dos/dos.h"
#include "program/run/run.h"

namespace diskette {

namespace {

constexpr uint16_t WriteProtected = 0x0300;  // BIOS status 03h, DOS device error 00h

} // namespace

void writeImage() {
    using namespace console;
    run::RunState& state = run::State;

    printMessage(MsgWriting);
    state.NextSector = 0;
    // The sector count is a whole number of chunks for every format, and counts down to 0.
    do {
        // On failure the value is DOS's error code, on a short read the number of bytes read.
        const dos::Result read = dos::readFileToBlock(state.SelfHandle, state.TransferBuffer, format::ChunkBytes);
        if (read.failed || read.value != format::ChunkBytes) {
            run::endRunWithStatus(MsgReadError, run::ExitReadError, read.value);
        }
        const dos::Result written = dos::absoluteDiskWrite(state.DriveNumber - 1, format::ChunkSectors,
                                                           state.NextSector, state.TransferBuffer);
        if (written.failed) {
            formatStatus(MsgWriteError, written.value);
            printMessage(MsgWriteError);
            run::endRun(written.value == WriteProtected ? MsgWriteProtected : MsgReformat, run::ExitWriteError);
        }
        state.SectorCount -= format::ChunkSectors;
        state.NextSector += format::ChunkSectors;
    } while (state.SectorCount != 0);

    dos::closeFile(state.SelfHandle);
    dos::diskReset();
}

} // namespace diskette
