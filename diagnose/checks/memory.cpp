#include "diagnose/bios/bios.h"
#include "diagnose/checks/checks.h"

// The first paragraph above the program and its stack, as the address of a linker symbol.
extern "C" char ProgramParagraphs[];

namespace checks {
namespace {

using bios::Registers;
using bios::Segment;

Segment programSegment() {
    Segment segment;
    asm("mov %%cs, %0" : "=r"(segment));
    return segment;
}

// Writes two complementary patterns into one word, reads each back, and puts the word's own
// value back; interrupts are off meanwhile, so nothing else ever sees a pattern. True when both
// patterns read back.
bool testWord(Segment segment, uint16_t offset) {
    uint16_t saved, probe;
    uint8_t failed;
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "mov %w[segment], %%fs\n\t"
        "movw %%fs:(%w[offset]), %[saved]\n\t"
        "movw $0x5555, %%fs:(%w[offset])\n\t"
        "movw %%fs:(%w[offset]), %[probe]\n\t"
        "cmpw $0x5555, %[probe]\n\t"
        "jne 1f\n\t"
        "movw $0xAAAA, %%fs:(%w[offset])\n\t"
        "movw %%fs:(%w[offset]), %[probe]\n\t"
        "cmpw $0xAAAA, %[probe]\n"
        "1:\tsetne %[failed]\n\t"
        "movw %[saved], %%fs:(%w[offset])\n\t"
        "popfl"
        : [saved] "=&r"(saved), [probe] "=&r"(probe), [failed] "=&q"(failed)
        : [segment] "r"(segment), [offset] "b"(offset)
        : "cc", "memory");
    return !failed;
}

constexpr uint16_t ParagraphsPerKilobyte = 64;

}  // namespace

void memorySizes() {
    report::Line conventional;
    const Registers size = bios::call(0x12, Registers{});  // 12h Get Memory Size: AX in KB
    conventional.number(size.ax).text(" KB");
    report::item("Basisgeheugen", conventional);

    // 15h/E801h: AX (or CX) the KB between 1 and 16 MB, BX (or DX) the 64 KB blocks above.
    report::Line extended;
    Registers in{};
    in.ax = 0xE801;
    Registers out = bios::call(0x15, in);
    if (!out.carry()) {
        uint32_t below16 = out.ax, above16 = out.bx;
        if (below16 == 0 && above16 == 0) below16 = out.cx, above16 = out.dx;
        extended.number(below16 + above16 * 64).text(" KB (INT 15h E801h)");
    } else {
        in = Registers{};
        in.ah = 0x88;  // 15h/88h Get Extended Memory Size: AX in KB
        out = bios::call(0x15, in);
        if (!out.carry()) {
            extended.number(out.ax).text(" KB (INT 15h 88h)");
        } else {
            extended.text("niet op te vragen (INT 15h geeft geen antwoord)");
        }
    }
    report::item("Uitgebreid geheugen", extended);
}

void memoryTest(report::Start start) {
    const char* const label = "Geheugentest";
    // Offset 2 of the PSP (or the boot sector's PSP-shaped block): the first paragraph beyond the
    // program's memory. At boot that is the top that INT 12h reports.
    const Segment self = programSegment();
    const Segment first = self + reinterpret_cast<uintptr_t>(ProgramParagraphs);
    const Segment end = bios::peekWord(self, 2);
    report::Line line;
    if (end <= first) {
        line.text("niet mogelijk: geen geheugen boven het programma");
        report::item(label, line);
        return;
    }

    const uint32_t totalParagraphs = end - first;
    uint8_t shownPercent = 0xFF;
    Segment failedSegment = 0;
    uint16_t failedOffset = 0;
    bool failed = false;
    for (Segment segment = first; segment < end && !failed; ++segment) {
        const uint8_t percent = static_cast<uint8_t>((segment - first) * 100UL / totalParagraphs);
        if (percent != shownPercent && percent % 5 == 0) {
            report::progress(label, percent);
            shownPercent = percent;
        }
        for (uint16_t offset = 0; offset < 16; offset += 2) {
            if (!testWord(segment, offset)) {
                failed = true;
                failedSegment = segment;
                failedOffset = offset;
                break;
            }
        }
    }

    if (failed) {
        line.text("FOUT op adres ").hex(failedSegment, 4).character(':').hex(failedOffset, 4)
            .text(" (").hex(uint32_t(failedSegment) * 16 + failedOffset, 5).text("h)");
    } else {
        line.text("in orde, ").number(totalParagraphs / ParagraphsPerKilobyte).text(" KB getest (")
            .hex(first, 4).text("0h-").hex(end, 4).text("0h)");
    }
    report::item(label, line);

    report::Line scope;
    scope.text(start == report::Start::Boot ? "alles boven het programma tot de top van INT 12h"
                                            : "alleen het geheugenblok dat DOS het programma gaf");
    report::item("", scope);
    report::Line above;
    above.text("boven 1 MB niet getest (vereist beschermde modus)");
    report::item("", above);
}

}  // namespace checks
