// dos/dos.h on the host: each service is a call into the attached DOS machine model.
#include "program/dos/hosted/hosted.h"

#include "program/dos/dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dos::hosted {

namespace {

// Borrowed, not owned: attach() keeps only the address, so the machine must outlive its
// attachment. A second attach() simply replaces the first.
machine::Machine* current = nullptr;

// A block of the machine's memory at segment:0000; the machine stops a program whose block
// reaches beyond it.
uint8_t* block(Segment segment, uint32_t length) { return attachedMachine().memoryAt(segment, 0, length, "a buffer"); }

}  // namespace

void attach(machine::Machine& machine) { current = &machine; }

void detach() { current = nullptr; }

machine::Machine& attachedMachine() {
    // Aborting instead of throwing keeps a missing attach() from being caught as a normal
    // Terminated end of the run.
    if (current == nullptr) {
        std::fputs("dos::hosted: a DOS service was called with no machine attached\n", stderr);
        std::abort();
    }
    return *current;
}

}  // namespace dos::hosted

namespace dos {

using hosted::attachedMachine;

void displayString(const char* text) { attachedMachine().displayDollarString(text); }

uint8_t readKeyWithoutEcho() { return attachedMachine().readKey(); }

uint8_t versionMajor() { return attachedMachine().getVersion().major; }

void resizeMemoryBlock(Segment block, uint16_t paragraphs) {
    (void)attachedMachine().resizeMemoryBlock(block, paragraphs);
}

Result allocateMemory(uint16_t paragraphs) {
    const machine::AllocationResult result = attachedMachine().allocateMemory(paragraphs);
    // Both outcomes share one field, as in AX on the PC: the error code when failed, otherwise the
    // segment.
    return {result.failed, result.failed ? result.error : result.segment};
}

Result openFileReadOnly(const char* path) {
    const machine::FileResult result = attachedMachine().openFile(path, 0);
    return {result.failed, result.value};
}

SeekResult moveFilePointer(uint16_t handle, SeekMethod method, uint32_t distance) {
    const machine::SeekResult result = attachedMachine().moveFilePointer(handle, uint8_t(method), distance);
    return {result.failed, result.error, result.position};
}

Result readFile(uint16_t handle, void* buffer, uint16_t count) {
    const machine::FileResult result = attachedMachine().readFile(handle, static_cast<uint8_t*>(buffer), count);
    return {result.failed, result.value};
}

Result readFileToBlock(uint16_t handle, Segment buffer, uint16_t count) {
    // The whole destination of `count` bytes is claimed before the read, so it must lie in the
    // machine's memory even when the file yields fewer bytes.
    const machine::FileResult result = attachedMachine().readFile(handle, hosted::block(buffer, count), count);
    return {result.failed, result.value};
}

void closeFile(uint16_t handle) { (void)attachedMachine().closeFile(handle); }

DiskFree getDiskFreeSpace(uint8_t drive) {
    machine::Machine& dos = attachedMachine();
    const machine::DiskSpace space = dos.getDiskFreeSpace(drive);
    // Abort at the critical-error prompt ends the program inside the call.
    if (dos.terminated()) throw hosted::Terminated{dos.exitCode()};
    // confirmDiskette() recognises an invalid drive by 0xFFFF in the first field alone; the zeros
    // are fillers.
    if (!space.valid()) return {0xFFFF, 0, 0, 0};
    return {space.sectorsPerCluster, space.freeClusters, space.bytesPerSector, space.totalClusters};
}

void diskReset() { attachedMachine().diskReset(); }

void terminate(uint8_t exitCode) {
    // The machine is told first, because the throw leaves at once. The function is [[noreturn]],
    // so control must unwind to whoever catches Terminated and never fall back into the program.
    attachedMachine().terminate(exitCode, "21h/4Ch");
    throw hosted::Terminated{exitCode};
}

Result absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t firstSector, Segment buffer) {
    // The byte length is formed in 32 bits: 128 sectors of 512 bytes already make 65,536, which 16
    // bits would turn into 0.
    const uint16_t status = attachedMachine().absoluteDiskWrite(
        drive, sectors, firstSector, hosted::block(buffer, uint32_t(sectors) * machine::FloppyDrive::SectorBytes));
    // Success is exactly status 0. Any other status is passed on whole, so 0x0300 reaches
    // writeImage() as failed with the value its write-protect test compares.
    return {status != 0, status};
}

Segment programSegmentPrefix() { return attachedMachine().process().psp; }

uint16_t programParagraphs() { return attachedMachine().process().extentParagraphs; }

bool sameBytes(const void* first, const void* second, uint16_t bytes) { return std::memcmp(first, second, bytes) == 0; }

uint8_t peekByte(Segment segment, uint16_t offset) { return attachedMachine().memory().byte(segment, offset); }

// locateSelfFile() passes the environment's segment minus 1 here to read the block's size from its
// memory control block.
uint16_t peekWord(Segment segment, uint16_t offset) { return attachedMachine().memory().word(segment, offset); }

}  // namespace dos
