#include "diagnose/bios/bios.h"
#include "diagnose/bios/display.h"
#include "diagnose/bios/keyboard_controller.h"
#include "diagnose/checks/checks.h"

namespace checks {
namespace {

using bios::Registers;

// The display combination codes of 10h/1A00h.
const char* displayCombination(uint8_t code) {
    switch (code) {
    case 0x01: return "MDA, monochroom";
    case 0x02: return "CGA, kleur";
    case 0x04: return "EGA, kleur";
    case 0x05: return "EGA, monochroom";
    case 0x06: return "PGA, kleur";
    case 0x07: return "VGA, monochroom";
    case 0x08: return "VGA, kleur";
    case 0x0A:
    case 0x0C: return "MCGA, kleur";
    case 0x0B: return "MCGA, monochroom";
    default: return nullptr;
    }
}

void listPorts(const char* label, const char* name, uint16_t firstOffset, uint8_t count) {
    report::Line line;
    bool any = false;
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t port = bios::peekWord(bios::DataAreaSegment, firstOffset + 2 * i);
        if (!port) continue;
        line.format(any ? ", %s%u %4xh" : "%s%u %4xh", name, i + 1, port);
        any = true;
    }
    if (!any) line.text("geen");
    report::item(label, line);
}

}  // namespace

void video() {
    const display::Adapter adapter = display::probe();
    if (adapter == display::Adapter::None) {
        report::item("Beeldscherm", "geen");
        return;
    }
    // 10h/1A00h Read Display Combination: AL 1Ah when supported, BL the code
    Registers out = bios::call(0x10, 0x1A00);
    const char* combination = out.al == 0x1A ? displayCombination(out.bl) : nullptr;
    if (!combination) {
        out = bios::call(0x10, 0x1200, 0x0010);  // 10h/12h BL=10h Get EGA Information: BL unchanged without an EGA
        if (out.bl != 0x10) {
            combination = out.bh ? "EGA, monochroom" : "EGA, kleur";
        } else {
            // Neither answers: the controller's ports tell an MDA from a CGA.
            combination = adapter == display::Adapter::Monochrome ? "MDA, monochroom" : "CGA, kleur";
        }
    }
    report::item("Beeldscherm", combination);
}

void ports() {
    listPorts("COM-poorten", "COM", bios::DataAreaSerialPorts, 4);
    listPorts("LPT-poorten", "LPT", bios::DataAreaParallelPorts, 3);
}

void keyboardController() {
    // Interrupts stay off while the controller answers, so that the keyboard's interrupt handler
    // does not take the answer for a key.
    namespace kbc = keyboard_controller;
    const uint32_t flags = bios::disableInterrupts();
    bool answered = false;
    uint8_t answer = 0;
    for (uint8_t i = 0; i < 16 && (bios::inByte(kbc::StatusPort) & kbc::OutputFull); ++i) {
        bios::inByte(kbc::DataPort);  // a waiting key byte, dropped
    }
    if (kbc::waitForInput()) {
        bios::outByte(kbc::CommandPort, kbc::InterfaceTest);
        if (kbc::waitForOutput()) {
            answer = bios::inByte(kbc::DataPort);
            answered = true;
        }
        if (kbc::waitForInput()) bios::outByte(kbc::CommandPort, kbc::EnableKeyboard);
    }
    bios::restoreInterrupts(flags);

    report::item("Toetsenbord",
                 !answered     ? "de controller geeft geen antwoord"
                 : answer == 0 ? "controller in orde (interfacetest)"
                               : "controller FOUT bij de interfacetest (%2xh)",
                 answer);
}

}  // namespace checks
