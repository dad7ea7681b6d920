// The display adapter, found at its CRT controller: an index port that selects a register and a
// data port beside it. With no adapter at those ports, reads give FFh; the BIOS's equipment list
// and its video memory (which reads back what was written even where nothing shows it) cannot
// tell.
#pragma once

#include <stdint.h>

#include "diagnose/bios/bios.h"

namespace display {

constexpr uint16_t ColourCrtIndex = 0x3D4;      // CGA, EGA, VGA in colour; the data port at +1
constexpr uint16_t MonochromeCrtIndex = 0x3B4;  // MDA, Hercules, EGA and VGA in monochrome
constexpr uint8_t CursorLowRegister = 0x0F;     // the cursor position's low byte: safe to change

enum class Adapter : uint8_t {
    None,
    Colour,
    Monochrome
};

// Whether a CRT controller answers at `index`: two values written to its cursor register read
// back (no bus without a controller holds both), then the register's own value again.
inline bool crtControllerAt(uint16_t index) {
    bios::outByte(index, CursorLowRegister);
    const uint8_t kept = bios::inByte(index + 1);
    bool answers = true;
    for (uint8_t value = 0x5A;; value = 0xA5) {
        bios::outByte(index + 1, value);
        answers = answers && bios::inByte(index + 1) == value;
        if (value == 0xA5) break;
    }
    bios::outByte(index + 1, kept);
    return answers;
}

inline Adapter probe() {
    if (crtControllerAt(ColourCrtIndex)) return Adapter::Colour;
    if (crtControllerAt(MonochromeCrtIndex)) return Adapter::Monochrome;
    return Adapter::None;
}

}  // namespace display
