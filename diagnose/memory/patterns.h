// The memory test's patterns, over a run of memory given by its linear address and its size in
// double words, through the access functions of diagnose/memory/access.h:
//   - address lines: every double word holds its own address, written over the whole run first
//     and read back after, so that two addresses that reach one cell are found;
//   - data lines: walking ones and walking zeros at the run's first double word;
//   - stuck bits: all zeros, all ones, 55555555h and AAAAAAAAh, each written over a chunk of the
//     run and read back.
// Every address that fails is counted once, however many patterns it fails; the first failure is
// kept with the value written and the value read.
#pragma once

#include <stdint.h>

namespace memory {

struct Faults {
    uint32_t count = 0;    // the double words that failed
    uint32_t address = 0;  // the first failure
    uint32_t written = 0;
    uint32_t read = 0;

    uint32_t differingBits() const { return written ^ read; }
};

// Called between two steps of a test, with the work done and the whole work in the same unit;
// false stops the test there.
using Step = bool (*)(uint32_t done, uint32_t total);

// Tests [first, first + 4 * dwords) with every pattern; what the run held is lost. False when
// `step` stopped the test.
bool testRun(uint32_t first, uint32_t dwords, Faults& faults, Step step);

// The same for memory that may hold something: in blocks of BlockDwords, each one saved, tested
// and restored with interrupts off, then the address lines across the blocks, one cell for each
// (the run's first double word and those a power of two above it), saved and restored as well.
constexpr uint32_t BlockDwords = 1024;  // 4 KB
bool testRunKeepingContents(uint32_t first, uint32_t dwords, Faults& faults, Step step);

}  // namespace memory
