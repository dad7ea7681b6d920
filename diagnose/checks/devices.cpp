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
        line.text(any ? ", " : "").text(name).number(i + 1).character(' ').hex(port, 4).character('h');
        any = true;
    }
    if (!any) line.text("geen");
    report::item(label, line);
}

}  // namespace

void video() {
    report::Line line;
    const display::Adapter adapter = display::probe();
    if (adapter == display::Adapter::None) {
        line.text("geen");
        report::item("Beeldscherm", line);
        return;
    }
    Registers in{};
    in.ax = 0x1A00;  // 10h/1A00h Read Display Combination: AL 1Ah when supported, BL the code
    Registers out = bios::call(0x10, in);
    const char* combination = out.al == 0x1A ? displayCombination(out.bl) : nullptr;
    if (combination) {
        line.text(combination);
    } else {
        in = Registers{};
        in.ah = 0x12;  // 10h/12h BL=10h Get EGA Information: BL unchanged without an EGA
        in.bl = 0x10;
        out = bios::call(0x10, in);
        if (out.bl != 0x10) {
            line.text(out.bh ? "EGA, monochroom" : "EGA, kleur");
        } else {
            // Neither answers: the controller's ports tell an MDA from a CGA.
            line.text(adapter == display::Adapter::Monochrome ? "MDA, monochroom" : "CGA, kleur");
        }
    }
    report::item("Beeldscherm", line);
}

void ports() {
    listPorts("COM-poorten", "COM", bios::DataAreaSerialPorts, 4);
    listPorts("LPT-poorten", "LPT", bios::DataAreaParallelPorts, 3);
}

void keyboardController() {
    report::Line line;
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

    if (!answered) {
        line.text("de controller geeft geen antwoord");
    } else if (answer == 0) {
        line.text("controller in orde (interfacetest)");
    } else {
        line.text("controller FOUT bij de interfacetest (").hex(answer, 2).text("h)");
    }
    report::item("Toetsenbord", line);
}

}  // namespace checks
