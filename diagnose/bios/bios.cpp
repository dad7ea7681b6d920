/*
 * Turns plain register arguments into a zeroed record for the interrupt.
 */
#include "diagnose/bios/bios.h"

namespace bios {

Registers call(uint8_t vector, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Registers in{};
    in.ax = ax;
    in.bx = bx;
    in.cx = cx;
    in.dx = dx;
    return call(vector, in);
}

// Without the explicit 0 this would call itself.
Registers call(uint8_t vector, uint16_t ax) { return call(vector, ax, 0); }

}  // namespace bios
