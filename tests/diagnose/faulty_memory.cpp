#include "tests/diagnose/faulty_memory.h"

#include "diagnose/memory/access.h"

namespace diagnosetest {

FaultyMemory* installed = nullptr;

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
    if ((address & ~deadAddressBits) == stuckAddress) value = (value & ~stuckMask) | (stuckValue & stuckMask);
    return value;
}

void FaultyMemory::write(uint32_t address, uint32_t value) {
    if (shortedLines && (value & shortedLines) != 0 && (value & shortedLines) != shortedLines) {
        value &= ~shortedLines;
    }
    cell(address) = value;
    if (address == couplingAggressor) cell(couplingVictim) ^= couplingMask;
}

namespace {

// What the real-mode functions promise their callers: one chunk at most per call.
void checkCall(uint32_t count) {
    if (count > memory::ChunkDwords) ++installed->badCalls;
}

}  // namespace
}  // namespace diagnosetest

using diagnosetest::installed;

extern "C" {

void memoryFill(uint32_t address, uint32_t count, uint32_t value) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) installed->write(address + 4 * i, value);
}

uint32_t memoryFindOther(uint32_t address, uint32_t count, uint32_t value) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (installed->read(address + 4 * i) != value) return i;
    }
    return count;
}

void memoryFillOwnAddress(uint32_t address, uint32_t count) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) installed->write(address + 4 * i, address + 4 * i);
}

uint32_t memoryFindNotOwnAddress(uint32_t address, uint32_t count) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (installed->read(address + 4 * i) != address + 4 * i) return i;
    }
    return count;
}

uint32_t memoryMarchUp(uint32_t address, uint32_t count, uint32_t expected) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (installed->read(address + 4 * i) != expected) return i;
        installed->write(address + 4 * i, ~expected);
    }
    return count;
}

uint32_t memoryMarchDown(uint32_t address, uint32_t count, uint32_t expected) {
    diagnosetest::checkCall(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + 4 * (count - 1 - i);
        if (installed->read(at) != expected) return i;
        installed->write(at, ~expected);
    }
    return count;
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
