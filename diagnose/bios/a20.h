// The ways to turn the A20 line on, one function each; whether the line is on is for the caller
// to prove (a wrap test), since each of them may claim success and do nothing.
#pragma once

#include <stdint.h>

#include "diagnose/bios/bios.h"
#include "diagnose/bios/keyboard_controller.h"

namespace a20 {

// 15h/2401h Enable A20 Gate.
inline void enableByBios() { bios::call(0x15, 0x2401); }

// The keyboard controller's output port (command D1h), with interrupts off.
inline void enableByKeyboardController() {
    const uint32_t flags = bios::disableInterrupts();
    if (keyboard_controller::waitForInput()) {
        bios::outByte(keyboard_controller::CommandPort, keyboard_controller::WriteOutputPort);
        if (keyboard_controller::waitForInput()) {
            bios::outByte(keyboard_controller::DataPort, keyboard_controller::OutputPortA20On);
        }
        keyboard_controller::waitForInput();
    }
    bios::restoreInterrupts(flags);
}

// The fast gate of system control port A (92h): bit 1; bit 0 would reset the PC.
constexpr uint16_t SystemControlA = 0x92;
constexpr uint8_t FastGateA20 = 0x02, FastReset = 0x01;

inline void enableByFastGate() {
    const uint8_t gate = bios::inByte(SystemControlA);
    if (!(gate & FastGateA20)) bios::outByte(SystemControlA, (gate | FastGateA20) & ~FastReset);
}

}  // namespace a20
