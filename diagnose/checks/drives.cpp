#include "diagnose/bios/bios.h"
#include "diagnose/checks/checks.h"

namespace checks {
namespace {

using bios::Registers;

// 13h/08h Get Drive Parameters for `drive` (0 A:, 1 B:, 80h the first hard disk): BL the
// diskette drive's type, CH and CL's top two bits the last cylinder, CL's low six bits the
// sectors per track, DH the last head, DL the number of drives of that kind.
Registers driveParameters(uint8_t drive) { return bios::call(0x13, 0x0800, 0, 0, drive); }

const char* disketteType(uint8_t type) {
    switch (type) {
    case 1: return "5,25 inch 360 KB";
    case 2: return "5,25 inch 1,2 MB";
    case 3: return "3,5 inch 720 KB";
    case 4: return "3,5 inch 1,44 MB";
    case 5:
    case 6: return "3,5 inch 2,88 MB";
    default: return nullptr;
    }
}

}  // namespace

void diskettes() {
    // 11h Get Equipment List: bit 0 diskette drives present, bits 6-7 their number less one.
    const uint16_t equipment = bios::call(0x11, 0x0000).ax;
    const uint8_t count = (equipment & 1) ? ((equipment >> 6) & 3) + 1 : 0;
    if (count == 0) {
        report::item("Diskettestations", "geen");
        return;
    }
    report::Line line;
    line.format("%u:", count);
    for (uint8_t drive = 0; drive < count; ++drive) {
        // Two drives to a value: four would not fit one line's buffer.
        if (drive == 2) {
            line.character(',');
            report::item("Diskettestations", line);
            line = report::Line();
        }
        line.format(drive % 2 ? ", %c: " : " %c: ", 'A' + drive);
        const Registers out = driveParameters(drive);
        const char* type = out.carry() ? nullptr : disketteType(out.bl);
        if (type) {
            line.text(type);
        } else if (out.carry()) {
            line.text("type niet op te vragen");
        } else {
            line.format("type %u onbekend", out.bl);
        }
    }
    report::item(count > 2 ? "" : "Diskettestations", line);
}

void hardDisks() {
    // The BIOS data area's count of hard disks at 40h:75h, set by the BIOS's start-up.
    const uint8_t count = bios::peekByte(bios::DataAreaSegment, bios::DataAreaHardDiskCount);
    if (count == 0) {
        report::item("Vaste schijven", "geen");
        return;
    }
    for (uint8_t disk = 0; disk < count && disk < 4; ++disk) {
        report::Line label;
        label.format("Vaste schijf %2xh", 0x80 + disk);
        const Registers out = driveParameters(0x80 + disk);
        if (out.carry()) {
            report::item(label.characters(), "geometrie niet op te vragen");
        } else {
            const uint32_t cylinders = (uint32_t(out.cl & 0xC0) << 2 | out.ch) + 1;
            const uint32_t heads = uint32_t(out.dh) + 1;
            const uint32_t sectors = out.cl & 0x3F;
            report::item(label.characters(), "%u cilinders, %u koppen, %u sectoren (%u MB)", cylinders, heads, sectors,
                         cylinders * heads * sectors / 2048);
        }
    }
}

}  // namespace checks
