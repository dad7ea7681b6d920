// The run state that the steps share, the exit code of every way a run ends, and the one way in
// which a run ends. The steps (image/, diskette/ and run/ itself) build on this header alone;
// run/run.h puts them in their order.
#pragma once

#include <stdint.h>

#include "format/exit_codes.h"
#include "format/self_file.h"
#include "program/dos/dos.h"

namespace run {

// The exit code of every way a run can end, as the steps name it (run::exit_code::NoImage): the
// values of format/exit_codes.h under their own names.
namespace exit_code = format::exit_code;

// The TransferBuffer holds one chunk of the image.
constexpr uint16_t TransferBufferParagraphs = format::ChunkBytes / 16;  // 576
constexpr uint16_t SelfPathBytes = 128;                                 // 127 characters and a NUL

// What the steps hand on to each other. One record for the whole process.
struct RunState {
    char SelfPath[SelfPathBytes];  // full path of the self-file; empty while unknown
    uint16_t SelfHandle;           // open from the image check until the writer closes it
    uint16_t SectorCount;          // the image's sectors: identifies the DiskFormat; counted down
    uint16_t NextSector;           // logical sector of the next chunk written
    uint8_t DriveNumber;           // TargetDrive from 1: 1 = A, 2 = B
    uint8_t FormatIndex;           // the DiskFormat as its place in format::DiskFormats (here, beside
                                   // the other byte, so that no padding follows either)
    dos::Segment TransferBuffer;   // 576 paragraphs, allocated once, never given back
    dos::Segment Environment;      // the environment block, from the PSP
};

extern RunState State;

// Ends the run: prints the message and terminates with the exit code. endRunWithStatus first
// writes `status` into the message's placeholder.
#ifdef MERVOK_HOSTED
[[noreturn]] void endRun(const char* message, uint8_t exitCode);
[[noreturn]] void endRunWithStatus(char* message, uint8_t exitCode, uint16_t status);

// Host build only: the run state as at load time, for the next run.
void resetState();
#else
// The DOS build passes a message and its exit code as one 32-bit Ending: the message's offset in
// the low half, the code above it. A constant pair is then one 6-byte load where two arguments
// take two loads; near pointers are offsets below 64 KiB, so nothing is lost.
using Ending = uint32_t;
[[noreturn]] void endRun(Ending ending);
[[noreturn]] void endRunWithStatus(Ending ending, uint16_t status);

inline Ending endingOf(const char* message, uint8_t exitCode) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message)) + (uint32_t(exitCode) << 16);
}

[[noreturn]] inline void endRun(const char* message, uint8_t exitCode) { endRun(endingOf(message, exitCode)); }

[[noreturn]] inline void endRunWithStatus(char* message, uint8_t exitCode, uint16_t status) {
    endRunWithStatus(endingOf(message, exitCode), status);
}
#endif

}  // namespace run
