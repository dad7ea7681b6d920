// The 8042 keyboard controller: its status at port 64h (bit 0 a byte for the CPU waits in 60h,
// bit 1 the controller has not yet taken the last byte sent), commands to 64h, their data and
// answers through 60h. One wait for its input buffer serves every caller: the keyboard check and
// the A20 line.
#pragma once

#include <stdint.h>

#include "diagnose/bios/bios.h"

namespace keyboard_controller {

constexpr uint16_t DataPort = 0x60, StatusPort = 0x64, CommandPort = 0x64;
constexpr uint8_t OutputFull = 0x01, InputFull = 0x02;
constexpr uint8_t WriteOutputPort = 0xD1;  // the next data byte goes to the output port
constexpr uint8_t InterfaceTest = 0xAB;    // answers 0 when the keyboard's lines are sound
constexpr uint8_t EnableKeyboard = 0xAE;
// The output port with the A20 gate (bit 1) on, the reset line (bit 0) not asserted.
constexpr uint8_t OutputPortA20On = 0xDF;
constexpr uint32_t WaitLoops = 200000;

// Until the controller can take a byte (its input buffer empty); false when it never can.
inline bool waitForInput() {
    for (uint32_t wait = 0; wait < WaitLoops; ++wait) {
        if (!(bios::inByte(StatusPort) & InputFull)) return true;
    }
    return false;
}

// Until a byte waits for the CPU; false when none comes.
inline bool waitForOutput() {
    for (uint32_t wait = 0; wait < WaitLoops; ++wait) {
        if (bios::inByte(StatusPort) & OutputFull) return true;
    }
    return false;
}

}  // namespace keyboard_controller
