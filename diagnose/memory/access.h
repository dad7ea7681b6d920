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

// The index of the first double word from `address` on that does not hold `value`, or `count`
// when all of them do.
uint32_t memoryFindOther(uint32_t address, uint32_t count, uint32_t value);

// Every double word of the run set to its own address.
void memoryFillOwnAddress(uint32_t address, uint32_t count);

// The index of the first double word that does not hold its own address, or `count`.
uint32_t memoryFindNotOwnAddress(uint32_t address, uint32_t count);

// One element of a march over the run, upwards or downwards: each double word must hold
// `expected` and is then set to ~expected. The double words that did, in the element's order,
// before the first that did not (which is left as it is); `count` when all did.
uint32_t memoryMarchUp(uint32_t address, uint32_t count, uint32_t expected);
uint32_t memoryMarchDown(uint32_t address, uint32_t count, uint32_t expected);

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
