// The programmable interval timer's channel 2 (the one the speaker uses) as a stopwatch, and the
// processor's time-stamp counter that it times.
#pragma once

#include <stdint.h>

#include "diagnose/bios/bios.h"

namespace timer {

constexpr uint16_t Channel2Data = 0x42, TimerCommand = 0x43;
constexpr uint16_t SystemControl = 0x61;  // bit 0 channel 2's gate, bit 1 the speaker, bit 5 OUT2
constexpr uint8_t Channel2Gate = 0x01, SpeakerOn = 0x02, Channel2Output = 0x20;
// Channel 2, low byte then high byte, mode 0 (OUT2 rises when the count reaches 0), binary.
constexpr uint8_t Channel2OneShot = 0xB0;
constexpr uint32_t InputHertz = 1193182;
// 59,659 counts: 50 ms.
constexpr uint16_t IntervalCounts = 59659;
constexpr uint32_t IntervalsPerSecond = 20;

inline uint32_t readTimeStamp() {
    uint32_t low, high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return low;
}

// The time-stamp counter's ticks while channel 2 counts IntervalCounts (50 ms), with the speaker
// off; 0 when OUT2 does not rise within 2^31 ticks (no timer answers).
inline uint32_t timeStampTicksPerInterval() {
    const uint8_t control = bios::inByte(SystemControl);
    bios::outByte(SystemControl, (control & ~(SpeakerOn | Channel2Gate)));
    bios::outByte(TimerCommand, Channel2OneShot);
    bios::outByte(Channel2Data, IntervalCounts & 0xFF);
    bios::outByte(Channel2Data, IntervalCounts >> 8);
    bios::outByte(SystemControl, (control & ~SpeakerOn) | Channel2Gate);  // the count starts
    const uint32_t start = readTimeStamp();
    uint32_t ticks = 0;
    while (!(bios::inByte(SystemControl) & Channel2Output) && ticks < 0x80000000u) ticks = readTimeStamp() - start;
    if (ticks < 0x80000000u) ticks = readTimeStamp() - start;
    bios::outByte(SystemControl, control);
    return ticks < 0x80000000u ? ticks : 0;
}

}  // namespace timer
