// Memory by its linear (physical) address, a double word at a time: what the memory test needs of
// the machine. The real-mode build (access.S) reaches memory below 1 MB through a segment and
// memory above it through ES with a flat 4 GB limit; the host build of the tests puts a model of
// faulty memory behind the same functions.
//
// Addresses and counts are in bytes and double words; a call covers at most ChunkDwords double
// words, so that below 1 MB one segment reaches all of them. Each call keeps interrupts off while
// it runs and leaves them as they were.
#pragma once

#include <stdint.h>

namespace memory {

constexpr uint32_t ChunkDwords = 8192;  // 32 KB
constexpr uint32_t OneMegabyte = 0x100000;

}  // namespace memory

extern "C" {

// Every double word of [address, address + 4 * count) set to `value`.
void memoryFill(uint32_t address, uint32_t count, uint32_t value);

// Every double word of the run that does not hold `value`, in turn: memoryFailed for it.
void memoryCheck(uint32_t address, uint32_t count, uint32_t value);

// Walking ones and walking zeros in the double word at `address`: each data line alone at one
// (from bit 0 on), then alone at zero, so that two lines shorted together read back as each
// other; memoryFailed for each value that does not read back.
void memoryCheckDataLines(uint32_t address);

// Every double word of the run set to its own address.
void memoryFillOwnAddress(uint32_t address, uint32_t count);

// Every double word of the run that does not hold its own address: memoryFailed for it.
void memoryCheckOwnAddress(uint32_t address, uint32_t count);

// One element of a march over the run, upwards or downwards: each double word must hold
// `expected` (memoryFailed for one that does not) and is then set to ~expected.
void memoryMarchUp(uint32_t address, uint32_t count, uint32_t expected);
void memoryMarchDown(uint32_t address, uint32_t count, uint32_t expected);

// What the checks call, the memory test's own (patterns.cpp): the double word at `address` does
// not hold `expected` but `read` (read again after the check). Interrupts stay off while it runs.
void memoryFailed(uint32_t address, uint32_t expected, uint32_t read);

uint32_t memoryRead(uint32_t address);
void memoryWrite(uint32_t address, uint32_t value);

// The run copied into `buffer`, and back from it.
void memorySave(uint32_t address, uint32_t count, uint32_t* buffer);
void memoryRestore(uint32_t address, uint32_t count, const uint32_t* buffer);

// Interrupts off for longer than one call (a block saved, tested and restored), and back to what
// they were with what memoryHoldInterrupts returned.
uint32_t memoryHoldInterrupts();
void memoryReleaseInterrupts(uint32_t flags);
}
