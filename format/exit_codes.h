// The exit codes of MERVOK.EXE: what each way of ending tells DOS. The program names them in
// program/run/state.h, its start-up code ends with the CPU's code (the macro), and the host tools
// that tell what the program would do take them from here. Two codes have two causes each.
//
// Only fixed-width integers and constexpr data, as for every header of format/.
#pragma once

// The CPU is older than an 80386: the one code that no other path of the program gives.
#define MERVOK_EXIT_CPU_TOO_OLD 24

#ifndef __ASSEMBLER__

#include <stdint.h>

namespace format::exit_code {

constexpr uint8_t NormalEnd = 0;   // the diskette is made
constexpr uint8_t NotFound = 1;    // the self-file cannot be opened
constexpr uint8_t ReadError = 2;   // the trailer or a chunk cannot be read in full
constexpr uint8_t NoImage = 3;     // the self-file is too small to carry an image
constexpr uint8_t WriteError = 3;  // a chunk cannot be written to the diskette
constexpr uint8_t SizeError = 9;   // the self-file's size cannot be determined
constexpr uint8_t WrongType = 16;  // the diskette is not of the image's format
constexpr uint8_t SeekError = 17;  // the file pointer cannot be moved to the trailer
constexpr uint8_t Aborted = 18;    // the user pressed Esc
constexpr uint8_t TypeError = 19;  // the diskette's type cannot be determined (invalid drive)
constexpr uint8_t NoTrailer = 22;  // the 32 bytes in front of the image are not the trailer
constexpr uint8_t NoMemory = 23;   // no memory for the transfer buffer
constexpr uint8_t CpuTooOld = MERVOK_EXIT_CPU_TOO_OLD;

}  // namespace format::exit_code

#endif  // __ASSEMBLER__
