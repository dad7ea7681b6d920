// The DOS services the tool uses, as one portable interface.
//
// Two implementations exist: dos/real/ issues the interrupts on a real (or emulated) PC, and
// dos/hosted/ calls the project's DOS machine model directly, so the same modules run natively on
// the host for unit tests and fuzzers. Callers see only what the tool relies on of each service.
#pragma once

#include <stdint.h>

namespace dos {

// A real-mode segment: the address of a paragraph (16 bytes) divided by 16.
using Segment = uint16_t;

// Outcome of a service that reports failure through the carry flag: on failure `value` is the DOS
// error code, on success the service's result (a handle, a segment, a byte count).
struct [[nodiscard]] Result {
    bool failed;
    uint16_t value;
};

// Outcome of 42h Move File Pointer: the new position on success, the error code on failure.
struct [[nodiscard]] SeekResult {
    bool failed;
    uint16_t error;
    uint32_t position;
};

// What 36h Get Disk Free Space reports; sectorsPerCluster is 0xFFFF for an invalid drive.
struct DiskFree {
    uint16_t sectorsPerCluster;
    uint16_t freeClusters;
    uint16_t bytesPerSector;
    uint16_t totalClusters;
};

enum class SeekMethod : uint8_t {
    FromStart = 0,
    FromCurrent = 1,
    FromEnd = 2
};

// 21h/09h Display String: writes every byte before the first '$' of `text` to standard output.
void displayString(const char* text);

// 21h/07h Direct Console Input Without Echo: one character code, no echo, no Ctrl+C check.
uint8_t readKeyWithoutEcho();

// 21h/30h Get DOS Version: the major version number.
uint8_t versionMajor();

// 21h/4Ah Resize Memory Block of `block` to `paragraphs`; the outcome is not reported.
void resizeMemoryBlock(Segment block, uint16_t paragraphs);

// 21h/48h Allocate Memory: the new block's segment, or the error code.
Result allocateMemory(uint16_t paragraphs);

// 21h/3Dh Open File, access mode 0 (read only): the handle, or the error code.
Result openFileReadOnly(const char* path);

// 21h/42h Move File Pointer.
SeekResult moveFilePointer(uint16_t handle, SeekMethod method, uint32_t distance);

// 21h/3Fh Read File or Device into a buffer of the program's own data: the count read, or the
// error code.
Result readFile(uint16_t handle, void* buffer, uint16_t count);

// 21h/3Fh Read File or Device into the block at `buffer`:0000.
Result readFileToBlock(uint16_t handle, Segment buffer, uint16_t count);

// 21h/3Eh Close File; the outcome is not reported.
void closeFile(uint16_t handle);

// 21h/36h Get Disk Free Space for `drive` numbered from 1 (1 = A, 2 = B).
DiskFree getDiskFreeSpace(uint8_t drive);

// 21h/0Dh Disk Reset: DOS writes out its modified disk buffers.
void diskReset();

// 21h/4Ch Terminate with Return Code.
[[noreturn]] void terminate(uint8_t exitCode);

// INT 26h Absolute Disk Write of `sectors` sectors from `buffer`:0000 to `drive` numbered from 0
// (0 = A, 1 = B), starting at logical sector `firstSector`. On failure `value` is the 16-bit
// status: high byte the BIOS status, low byte the DOS device-error code.
Result absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t firstSector, Segment buffer);

// The running program: the segment of its PSP, and its extent in paragraphs from the first byte
// of the PSP to the end of its load image (the stack area is the load image's last part).
Segment programSegmentPrefix();
uint16_t programParagraphs();

// Reads of memory outside the program's own data (PSP, environment, memory control blocks).
uint8_t peekByte(Segment segment, uint16_t offset);
uint16_t peekWord(Segment segment, uint16_t offset);

// Whether the `bytes` bytes at `first` and at `second`, both in the program's own data, are the same.
bool sameBytes(const void* first, const void* second, uint16_t bytes);

}  // namespace dos

#ifndef MERVOK_HOSTED
#include "program/dos/real/far_memory.h"  // the far reads inline: two instructions each
#include "program/dos/real/own_memory.h"  // the comparison inline: one string instruction
#endif
