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
    report::Line line;
    Registers in{};
    in.ah = 0x04;  // 1Ah/04h Read Real-Time Clock Date: CH century, CL year, DH month, DL day (BCD)
    const Registers date = bios::call(0x1A, in);
    in = Registers{};
    in.ah = 0x02;  // 1Ah/02h Read Real-Time Clock Time: CH hours, CL minutes, DH seconds (BCD)
    const Registers time = bios::call(0x1A, in);
    report::keepClock(date, time);
    clockPresent = !date.carry() || !time.carry();
    if (!clockPresent) {
        line.text("geen klok, of de klok loopt niet");
    } else {
        if (date.carry()) {
            line.text("datum niet te lezen");
        } else {
            line.bcd(date.dl).character('-').bcd(date.dh).character('-').bcd(date.ch).bcd(date.cl);
        }
        line.character(' ');
        if (time.carry()) {
            line.text("tijd niet te lezen");
        } else {
            line.bcd(time.ch).character(':').bcd(time.cl).character(':').bcd(time.dh);
        }
    }
    report::item("Datum en tijd", line);
}

void cmos() {
    report::Line line;
    if (!clockPresent) {
        line.text("niet te controleren (geen klok)");
        report::item("CMOS", line);
        return;
    }
    // Register 0Dh bit 7: the battery kept the RAM and the time. Register 0Eh, the start-up's
    // diagnosis: bit 7 the clock lost its power, bit 6 the checksum was wrong.
    const uint8_t valid = readCmos(0x0D);
    const uint8_t diagnosis = readCmos(0x0E);
    line.text(!(valid & 0x80) || (diagnosis & 0x80) ? "batterij LEEG" : "batterij in orde");
    line.text((diagnosis & 0x40) ? ", controlesom FOUT" : ", controlesom in orde");
    report::item("CMOS", line);
}

}  // namespace checks
