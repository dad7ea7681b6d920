// The CPU front door's own settings: which CPU the program sees, and how long it may run.
#pragma once

#include <cstdint>

namespace cpu {

// The CPU that the front door shows to the program's PUSHF (bits 12-15 of FLAGS).
enum class CpuModel : uint8_t {
    Intel8086,
    Intel286,
    Intel386
};

// Whether the run finds out how deep the program's stack went (RunResult::lowestStackPointer):
// it reads the stack pointer before every instruction, which slows the run down.
enum class StackDepth : uint8_t {
    Unmeasured,
    Measured
};

// What one byte of host work costs in instructions (machine::Machine::workBytes: a byte
// displayed or read, 512 for a sector, 32 for a directory entry, 16 for a memory control
// block): about what a DOS spends on moving it.
constexpr uint64_t InstructionsPerWorkByte = 10;

struct Settings {
    CpuModel model = CpuModel::Intel386;
    // The budget of the run: each instruction counts 1, and each DOS call InstructionsPerWorkByte
    // for every byte of host work it did besides (once the call is done). The program is stopped
    // before an instruction that would pass the budget, or after the call that passed it. For a
    // program whose calls move no data, this is exactly the count of its instructions.
    uint64_t maxInstructions = 100'000'000;
    StackDepth stack = StackDepth::Unmeasured;
};

}  // namespace cpu
