/*
 * Backs the memory test's C access functions with a simulated memory, so that injected faults
 * surface through ordinary reads and writes. `installed` must point to a model before any function
 * that touches memory runs. Both directions go through cell(): stuck bits are applied on reading,
 * shorted lines and coupling on writing. Calls that break the rules are counted in badCalls and
 * still carried out, so a test can assert on the count afterwards.
 */
#include "tests/diagnose/faulty_memory.h"

#include "diagnose/memory/access.h"

namespace diagnosetest {

FaultyMemory* installed = nullptr;

// With base 0x100000 and bit 17 dead, 0x120004 becomes 0x100004 and reaches cells[1]. An unaligned
// or outside address gets one shared dummy cell, so the vector is never indexed out of range.
uint32_t& FaultyMemory::cell(uint32_t address) {
    static uint32_t outside;
    address &= ~deadAddressBits;
    if (address % 4 || address < base || (address - base) / 4 >= cells.size()) {
        ++badCalls;
        return outside;
    }
    return cells[(address - base) / 4];
}

uint32_t FaultyMemory::read(uint32_t address) {
    uint32_t value = cell(address);
    // Compared after the dead bits are dropped, so the fault also shows through an aliased
    // address. The cell itself keeps what was written.
    if ((address & ~deadAddressBits) == stuckAddress) value = (value & ~stuckMask) | (stuckValue & stuckMask);
    return value;
}

void FaultyMemory::write(uint32_t address, uint32_t value) {
    if (shortedLines && (value & shortedLines) != 0 && (value & shortedLines) != shortedLines) {
        value &= ~shortedLines;
    }
    cell(address) = value;
    // The default aggressor, 1, matches no aligned address, which leaves coupling off.
    if (address == couplingAggressor) cell(couplingVictim) ^= couplingMask;
}

namespace {

// What the real-mode functions promise their callers: one chunk at most per call.
void checkCall(uint32_t count) {
    if (count > memory::ChunkDwords) ++installed->badCalls;
}

// Each double word is checked and inverted before the next is visited, so a cell disturbed by an
// earlier write is caught when its turn comes. Upwards finds victims above the aggressor,
// downwards those below.
void march(uint32_t address, uint32_t count, uint32_t expected, bool downwards) {
    checkCall(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + 4 * (downwards ? count - 1 - i : i);
        if (installed->read(at) != expected) memoryFailed(at, expected, installed->read(at));
        installed->write(at, ~expected);
    }
}

}  // namespace
}  // namespace diagnosetest

using diagnosetest::installed;

extern "C" {

void memoryFill(uint32_t address, uint32_t count, uint32_t value) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) installed->write(address + 4 * i, value);
}

// A check reads each double word once; one that fails is read again for memoryFailed, as the
// real-mode functions do.
void memoryCheck(uint32_t address, uint32_t count, uint32_t value) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + 4 * i;
        if (installed->read(at) != value) memoryFailed(at, value, installed->read(at));
    }
}

void memoryCheckDataLines(uint32_t address) {
    // Steps 0 to 31 walk a one, 32 to 63 a zero: step 33 writes 0xFFFFFFFD.
    for (uint8_t line = 0; line < 64; ++line) {
        const uint32_t one = uint32_t(1) << (line % 32);
        const uint32_t value = line < 32 ? one : ~one;
        installed->write(address, value);
        if (installed->read(address) != value) memoryFailed(address, value, installed->read(address));
    }
}

// Aliased cells keep the last address written, so fill the whole range before checking any of it.
void memoryFillOwnAddress(uint32_t address, uint32_t count) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) installed->write(address + 4 * i, address + 4 * i);
}

void memoryCheckOwnAddress(uint32_t address, uint32_t count) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + 4 * i;
        if (installed->read(at) != at) memoryFailed(at, at, installed->read(at));
    }
}

void memoryMarchUp(uint32_t address, uint32_t count, uint32_t expected) {
    diagnosetest::march(address, count, expected, false);
}
void memoryMarchDown(uint32_t address, uint32_t count, uint32_t expected) {
    diagnosetest::march(address, count, expected, true);
}

uint32_t memoryRead(uint32_t address) { return installed->read(address); }
void memoryWrite(uint32_t address, uint32_t value) { installed->write(address, value); }

void memorySave(uint32_t address, uint32_t count, uint32_t* buffer) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) buffer[i] = installed->read(address + 4 * i);
}

void memoryRestore(uint32_t address, uint32_t count, const uint32_t* buffer) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) installed->write(address + 4 * i, buffer[i]);
}

uint32_t memoryHoldInterrupts() { return 0; }
void memoryReleaseInterrupts(uint32_t) {}
}
