// The CPU front door's own settings: which CPU the program sees, and how long it may run.
#pragma once

#include <cstdint>

namespace cpu {

// The CPU that the front door shows to the program's PUSHF (bits 12-15 of FLAGS).
enum class CpuModel : uint8_t { Intel8086, Intel286, Intel386 };

struct Settings {
    CpuModel model = CpuModel::Intel386;
    // The program is stopped before it runs more instructions than this.
    uint64_t maxInstructions = 200'000'000;
};

} // namespace cpu
