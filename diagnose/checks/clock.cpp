#include "diagnose/bios/bios.h"
#include "diagnose/checks/checks.h"
#include "diagnose/report/saved_report.h"

namespace checks {
namespace {

using bios::Registers;

// Whether the BIOS knows a real-time clock: set by clock(), read by cmos(), which uses the CMOS
// only where the clock is there (the CMOS RAM belongs to the same chip).
bool clockPresent;

uint8_t readCmos(uint8_t index) {
    const uint32_t flags = bios::disableInterrupts();
    bios::outByte(0x70, index);
    const uint8_t value = bios::inByte(0x71);
    bios::restoreInterrupts(flags);
    return value;
}

}  // namespace

void clock() {
    // 1Ah/04h Read Real-Time Clock Date: CH century, CL year, DH month, DL day (BCD); 1Ah/02h Read
    // Real-Time Clock Time: CH hours, CL minutes, DH seconds (BCD).
    const Registers date = bios::call(0x1A, 0x0400);
    const Registers time = bios::call(0x1A, 0x0200);
    report::keepClock(date, time);
    clockPresent = !date.carry() || !time.carry();
    if (!clockPresent) {
        report::item("Datum en tijd", "geen klok, of de klok loopt niet");
        return;
    }
    // A packed BCD byte's two hexadecimal digits are its two decimal ones.
    report::Line line;
    if (date.carry()) {
        line.text("datum niet te lezen");
    } else {
        line.format("%2x-%2x-%2x%2x", date.dl, date.dh, date.ch, date.cl);
    }
    if (time.carry()) {
        line.text(" tijd niet te lezen");
    } else {
        line.format(" %2x:%2x:%2x", time.ch, time.cl, time.dh);
    }
    report::item("Datum en tijd", line);
}

void cmos() {
    if (!clockPresent) {
        report::item("CMOS", "niet te controleren (geen klok)");
        return;
    }
    // Register 0Dh bit 7: the battery kept the RAM and the time. Register 0Eh, the start-up's
    // diagnosis: bit 7 the clock lost its power, bit 6 the checksum was wrong.
    const uint8_t valid = readCmos(0x0D);
    const uint8_t diagnosis = readCmos(0x0E);
    report::item("CMOS", "%s%s", !(valid & 0x80) || (diagnosis & 0x80) ? "batterij LEEG" : "batterij in orde",
                 (diagnosis & 0x40) ? ", controlesom FOUT" : ", controlesom in orde");
}

}  // namespace checks
