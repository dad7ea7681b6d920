// A model of memory behind the memory test's access functions (diagnose/memory/access.h), with
// faults that real memory has: a bit stuck at 0 or 1, two data lines shorted together, an
// address line stuck at 0 (so that the addresses with it set reach those without it), a cell
// whose writes change another.
#pragma once

#include <stdint.h>

#include <vector>

namespace diagnosetest {

struct FaultyMemory {
    uint32_t base = 0;
    std::vector<uint32_t> cells;

    // A stuck bit: at stuckAddress, the bits of stuckMask always read as stuckValue's.
    uint32_t stuckAddress = 0, stuckMask = 0, stuckValue = 0;
    // Shorted data lines: a write that drives the two lines apart leaves both at 0.
    uint32_t shortedLines = 0;
    // A coupling: each write to couplingAggressor flips the bits of couplingMask at couplingVictim.
    uint32_t couplingAggressor = 1, couplingVictim = 0, couplingMask = 0;
    // The address bits that never reach the memory.
    uint32_t deadAddressBits = 0;

    // The calls that covered more than one chunk, or reached outside the memory.
    unsigned badCalls = 0;

    FaultyMemory(uint32_t firstAddress, uint32_t dwords) : base(firstAddress), cells(dwords) {}

    uint32_t& cell(uint32_t address);
    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
};

// The memory that the access functions reach while a test runs.
extern FaultyMemory* installed;

}  // namespace diagnosetest
