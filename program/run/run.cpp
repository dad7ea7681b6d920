#include "program/run/run.h"

#include "format/program_segment_prefix.h"
#include "program/console/messages.h"
#include "program/diskette/diskette.h"
#include "program/image/image.h"
#include "program/run/state.h"

namespace run {

namespace {

using format::ProgramSegmentPrefix;

// DOS gave the tool the largest free block; keep only the PSP and the load image, whose last part
// is the stack, plus one paragraph. The outcome is not needed: the allocation below tells.
void shrinkMemory() { dos::resizeMemoryBlock(dos::programSegmentPrefix(), dos::programParagraphs() + 1); }

}  // namespace

void chooseTargetDrive() {
    const dos::Segment psp = dos::programSegmentPrefix();
    State.Environment = dos::peekWord(psp, offsetof(ProgramSegmentPrefix, environment));
    const uint8_t driveCode = dos::peekByte(psp, offsetof(ProgramSegmentPrefix, firstBlock.drive));
    const uint8_t firstOfName = dos::peekByte(psp, offsetof(ProgramSegmentPrefix, firstBlock.name));
    // The drive code and the name are tested independently: A:BOOT selects drive B as well.
    uint8_t drive = 1;
    if (driveCode == 2 || firstOfName == 'b' || firstOfName == 'B') {
        console::adaptTextsForDriveB();
        drive = 2;
    }
    State.DriveNumber = drive;
}

void allocateTransferBuffer() {
    const dos::Result block = dos::allocateMemory(TransferBufferParagraphs);
    if (block.failed) endRunWithStatus(console::MsgNoMemory, exit_code::NoMemory, block.value);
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
    endRun(console::MsgNormalEnd, exit_code::NormalEnd);
}

#ifdef MERVOK_HOSTED
void resetForNextRun() {
    resetState();
    console::restoreStoredTexts();
    image::restoreExpectedTrailer();
}
#endif

}  // namespace run
