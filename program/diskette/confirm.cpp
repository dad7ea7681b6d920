#include "program/diskette/diskette.h"

#include "format/self_file.h"
#include "program/console/messages.h"
#include "program/dos/dos.h"
#include "program/run/state.h"

namespace diskette {

namespace {

constexpr uint8_t KeyExtended = 0;  // the first of the two codes of an extended key
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEscape = 27;
constexpr uint16_t InvalidDrive = 0xFFFF;

// The prompt head of each format, in the order of format::DiskFormats.
char* const PromptHeads[format::DiskFormatCount] = {console::MsgInsert144, console::MsgInsert720,
                                                    console::MsgInsert360};
static_assert(format::Format144 == 0 && format::Format720 == 1 && format::Format360 == 2,
              "PromptHeads follows the formats' order");

}  // namespace

void confirmDiskette() {
    using namespace console;
    printMessage(PromptHeads[run::State.FormatIndex]);
    printMessage(MsgInsertTail);

    // One chance: Enter goes on, Esc stops, every other key is ignored without a word. The
    // type-ahead is not cleared, so a key typed before the prompt counts.
    for (;;) {
        const uint8_t key = dos::readKeyWithoutEcho();
        if (key == KeyExtended) {
            dos::readKeyWithoutEcho();  // its second code, whatever it is, is dropped
        } else if (key == KeyEnter) {
            break;
        } else if (key == KeyEscape) {
            run::endRun(MsgAborted, run::exit_code::Aborted);
        }
    }

    const dos::DiskFree disk = dos::getDiskFreeSpace(run::State.DriveNumber);
    const format::DiskFormat& format = format::DiskFormats[run::State.FormatIndex];
    if (disk.sectorsPerCluster == InvalidDrive) run::endRun(MsgTypeError, run::exit_code::TypeError);
    if (disk.bytesPerSector != format.bytesPerSector || disk.sectorsPerCluster != format.sectorsPerCluster ||
        (disk.totalClusters != format.acceptedClusters[0] && disk.totalClusters != format.acceptedClusters[1])) {
        run::endRun(MsgWrongType, run::exit_code::WrongType);
    }
}

}  // namespace diskette
