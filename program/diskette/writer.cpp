#include "program/diskette/diskette.h"

#include "format/disk_status.h"
#include "format/self_file.h"
#include "program/console/messages.h"
#include "program/dos/dos.h"
#include "program/run/state.h"

namespace diskette {

namespace {

using format::disk_status::isWriteProtected;

}  // namespace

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
            run::endRunWithStatus(MsgReadError, run::exit_code::ReadError, read.value);
        }
        const dos::Result written =
            dos::absoluteDiskWrite(state.DriveNumber - 1, format::ChunkSectors, state.NextSector, state.TransferBuffer);
        if (written.failed) {
            // The follow-up is chosen first, while the status is still in a register.
            char* const followUp = isWriteProtected(written.value) ? MsgWriteProtected : MsgReformat;
            formatStatus(MsgWriteError, written.value);
            printMessage(MsgWriteError);
            run::endRun(followUp, run::exit_code::WriteError);
        }
        state.SectorCount -= format::ChunkSectors;
        state.NextSector += format::ChunkSectors;
    } while (state.SectorCount != 0);

    dos::closeFile(state.SelfHandle);
    dos::diskReset();
}

}  // namespace diskette
