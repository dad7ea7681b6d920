#include "program/run/run.h"

#include "format/program_segment_prefix.h"
#include "program/console/messages.h"
#include "program/diskette/diskette.h"
#include "program/image/image.h"

namespace run {

namespace {

// The run state at load time: nothing known yet, drive A.
constexpr RunState StartState = {{}, 0, 0, 0, 1, 0, 0, 0};

using format::ProgramSegmentPrefix;

// DOS gave the tool the largest free block; keep only the PSP and the load image, whose last part
// is the stack, plus one paragraph. The outcome is not needed: the allocation below tells.
void shrinkMemory() {
    dos::resizeMemoryBlock(dos::programSegmentPrefix(), dos::programParagraphs() + 1);
}

} // namespace

RunState State = StartState;

#ifdef MERVOK_HOSTED
void endRun(const char* message, uint8_t exitCode) {
    console::printMessage(message);
    dos::terminate(exitCode);
}

void endRunWithStatus(char* message, uint8_t exitCode, uint16_t status) {
    console::formatStatus(message, status);
    endRun(message, exitCode);
}
#else
namespace {
char* messageOf(Ending ending) {
    return reinterpret_cast<char*>(uintptr_t(uint16_t(ending)));
}
} // namespace

[[gnu::noinline]] void endRun(Ending ending) {
    console::printMessage(messageOf(ending));
    dos::terminate(uint8_t(ending >> 16));
}

[[gnu::noinline]] void endRunWithStatus(Ending ending, uint16_t status) {
    console::formatStatus(messageOf(ending), status);
    endRun(ending);
}
#endif

void chooseTargetDrive() {
    const dos::Segment psp = dos::programSegmentPrefix();
    State.Environment = dos::peekWord(psp, offsetof(ProgramSegmentPrefix, environment));
    const uint8_t driveCode = dos::peekByte(psp, offsetof(ProgramSegmentPrefix, firstBlock.drive));
    const uint8_t firstOfName = dos::peekByte(psp, offsetof(ProgramSegmentPrefix, firstBlock.name));
    // The drive code and the name are tested independently: A:BOOT selects drive B as well.
    if (driveCode == 2 || firstOfName == 'b' || firstOfName == 'B') {
        console::adaptTextsForDriveB();
        State.DriveNumber = 2;
    }
}

void allocateTransferBuffer() {
    const dos::Result block = dos::allocateMemory(TransferBufferParagraphs);
    if (block.failed) endRunWithStatus(console::MsgNoMemory, ExitNoMemory, block.value);
    State.TransferBuffer = block.value;
}

void runMervok() {
    shrinkMemory();
    chooseTargetDrive();
    console::printMessage(console::MsgBanner);
    image::locateSelfFile();
    allocateTransferBuffer();
    image::openImage();
    diskette::confirmDiskette();
    diskette::writeImage();
    endRun(console::MsgNormalEnd, ExitNormalEnd);
}

#ifdef MERVOK_HOSTED
void resetForNextRun() {
    State = StartState;
    console::restoreStoredTexts();
    image::restoreExpectedTrailer();
}
#endif

} // namespace run
