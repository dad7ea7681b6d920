#include <stddef.h>

#include "diagnose/bios/a20.h"
#include "diagnose/bios/bios.h"
#include "diagnose/checks/checks.h"
#include "diagnose/memory/access.h"
#include "diagnose/memory/patterns.h"
#include "diagnose/memory/ranges.h"

// The first paragraph above the program, its stack and its work areas, as the address of a
// linker symbol.
extern "C" char ProgramParagraphs[];

namespace checks {
namespace {

using bios::Registers;
using bios::Segment;

uint32_t linearAddress(const volatile void* pointer) {
    return uint32_t(bios::programSegment()) * 16 + reinterpret_cast<uintptr_t>(pointer);
}

constexpr uint16_t ParagraphsPerKilobyte = 64;

// The progress of the test that runs, on the screen only: its label and the value shown before
// the share done.
struct Progress {
    const char* label;
    const char* range;         // the range under test, or none
    uint32_t kilobytesBefore;  // of the whole test, in the ranges already done
    uint32_t kilobytesNow;     // in the range under test
    uint32_t kilobytesAll;
    bool escapeStops;
    uint16_t shownPermille;
    uint16_t shownTicks;
    bool stoppedByEscape;
};
constexpr uint16_t ProgressTicks = 9;
Progress progress;

// The share done in tenths of a percent: on a PC of gigabytes a whole percent takes seconds, and
// the screen should show that the test moves. Within 32 bits for every range below 4 GB.
uint16_t permilleDone(uint32_t done, uint32_t total) {
    const uint32_t share = !total ? 1000 : total > 1000000 ? done / (total / 1000) : done * 1000 / total;
    const uint32_t all = progress.kilobytesAll ? progress.kilobytesAll : 1;
    return static_cast<uint16_t>((progress.kilobytesBefore * 1000 + progress.kilobytesNow * share) / all);
}

// 16h/01h Check for Keystroke: ZF clear when a key waits; 16h/00h Read Key takes it.
bool escapePressed() {
    if (bios::call(0x16, 0x0100).eflags & 0x40) return false;
    return bios::call(0x16, 0x0000).al == 0x1B;
}

bool showProgress(uint32_t done, uint32_t total) {
    // Shown at most about twice a second (each line costs the BIOS some thousand instructions per
    // character): the BIOS's tick count at 40h:6Ch, 18.2 a second.
    const uint16_t permille = permilleDone(done, total);
    const uint16_t ticks = bios::peekWord(bios::DataAreaSegment, bios::DataAreaTicks);
    if (permille != progress.shownPermille && uint16_t(ticks - progress.shownTicks) >= ProgressTicks) {
        progress.shownPermille = permille;
        progress.shownTicks = ticks;
        report::Line line;
        line.format(progress.range ? "bezig, %s, " : "bezig, ", progress.range)
            .format(progress.escapeStops ? "%u,%u %% (Esc slaat over)" : "%u,%u %%", permille / 10, permille % 10);
        report::progress(progress.label, line);
    }
    if (progress.escapeStops && escapePressed()) {
        progress.stoppedByEscape = true;
        return false;
    }
    return true;
}

[[gnu::noinline]] void startProgress(const char* label, uint32_t kilobytesAll, bool escapeStops) {
    progress = Progress{label, nullptr, 0, 0, kilobytesAll, escapeStops, 0xFFFF, 0, false};
}

// The lines of a failed test: the first failure, with the value written and the value read, and
// how many double words failed.
void reportFaults(const char* label, const memory::Faults& faults) {
    report::item(label, "FOUT op adres %8xh, %u adres%s fout", faults.address, faults.count,
                 faults.count == 1 ? "" : "sen");
    report::item("", "geschreven %8xh, gelezen %8xh", faults.written, faults.read);
    report::item("", "afwijkende bits %8xh", faults.differingBits());
}

// A range of kilobytes as the addresses of its first byte and the byte beyond it.
report::Line& hexAddress(report::Line& line, uint32_t kilobyte) {
    if (kilobyte >= memory::FourGigabytesInKilobytes) line.format("%2x", kilobyte >> 22);
    return line.format("%8xh", kilobyte << 10);
}

report::Line& span(report::Line& line, const memory::Span& range) {
    hexAddress(line, range.first).character('-');
    return hexAddress(line, range.end);
}

// Extended memory as 15h/E801h or, without it, 15h/88h gives it; `service` none when neither
// answers. Both the report's line and the map without E820h come from here.
struct ExtendedMemory {
    uint32_t kilobytesBelow16;  // from 1 MB up to 16 MB (from 88h: all of it)
    uint32_t kilobytesAbove16;
    const char* service;
};

ExtendedMemory extendedMemory() {
    // 15h/E801h: AX (or CX) the KB between 1 and 16 MB, BX (or DX) the 64 KB blocks above 16 MB.
    Registers out = bios::call(0x15, 0xE801);
    if (!out.carry()) {
        uint32_t below16 = out.ax, above16 = out.bx;
        if (below16 == 0 && above16 == 0) below16 = out.cx, above16 = out.dx;
        return ExtendedMemory{below16, above16 * 64, "INT 15h E801h"};
    }
    out = bios::call(0x15, 0x8800);  // 15h/88h Get Extended Memory Size: AX in KB
    if (!out.carry()) return ExtendedMemory{out.ax, 0, "INT 15h 88h"};
    return ExtendedMemory{0, 0, nullptr};
}

// The BIOS's map of the address space. 15h/E820h Query System Address Map, one entry per call:
// EDX 'SMAP', ES:DI the entry, ECX its size, EBX where to go on (0 after the last). An entry of
// 24 bytes whose bit 0 of the last double word is clear is to be ignored.
struct [[gnu::packed]] AddressMapEntry {
    uint64_t base;
    uint64_t length;
    uint32_t type;
    uint32_t attributes;
};
static_assert(sizeof(AddressMapEntry) == 24, "15h/E820h's entry with its attributes");

static_assert(sizeof(memory::MapEntry) == 20 && offsetof(memory::MapEntry, type) == offsetof(AddressMapEntry, type),
              "the map's entry is the first part of the BIOS's");

constexpr uint32_t Smap = 0x534D4150;
constexpr uint8_t MapEntries = 32;

struct Map {
    memory::MapEntry entries[MapEntries];
    uint8_t count;
    const char* source;  // the service that gave it, none when no service did
};

// The map and the plan made from it, beyond the program's file and its stack.
[[gnu::section(".noinit.map")]] Map map;
[[gnu::section(".noinit.plan")]] memory::Plan plan;

void readMap() {
    map.count = 0;
    map.source = nullptr;
    AddressMapEntry entry;
    uint32_t next = 0;
    for (uint8_t call = 0; call < 2 * MapEntries && map.count < MapEntries; ++call) {
        entry = AddressMapEntry{};
        entry.attributes = 1;
        Registers in{};
        in.eax = 0xE820;
        in.edx = Smap;
        in.ecx = sizeof entry;
        in.ebx = next;
        in.edi = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&entry));
        const Registers out = bios::call(0x15, in);
        if (out.carry() || out.eax != Smap) break;
        map.source = "INT 15h E820h";
        if (out.ecx < 24 || (entry.attributes & 1)) {
            // The map's entry is the BIOS's one without its attributes (a copy of its bytes costs
            // the least code).
            __builtin_memcpy(&map.entries[map.count++], &entry, sizeof(memory::MapEntry));
        }
        next = out.ebx;
        if (next == 0) break;
    }
    if (map.source) return;

    // Without E820h: usable RAM from 1 MB and from 16 MB (from 88h none there: a range of no
    // length, which the plan passes over).
    const ExtendedMemory extended = extendedMemory();
    if (!extended.service) return;
    map.entries[0] =
        memory::MapEntry{memory::OneMegabyte, uint64_t(extended.kilobytesBelow16) * 1024, memory::UsableRam};
    map.entries[1] = memory::MapEntry{16 * uint64_t(memory::OneMegabyte), uint64_t(extended.kilobytesAbove16) * 1024,
                                      memory::UsableRam};
    map.count = 2;
    map.source = extended.service;
}

// The A20 line: off, every address from 1 MB on reaches the one 1 MB below it. It is on when a
// double word of the program and the one 1 MB above it are two cells.
volatile uint32_t wrapProbe;

bool a20On() {
    const uint32_t above = linearAddress(&wrapProbe) + memory::OneMegabyte;
    const uint32_t kept = wrapProbe;
    bool on = false;
    constexpr uint32_t Values[] = {0x5A5AA5A5, 0xA5A55A5A};
    for (const uint32_t value : Values) {
        wrapProbe = value;
        if (memoryRead(above) != value) on = true;
    }
    wrapProbe = kept;
    return on;
}

// Proved on at once, or after a while: the keyboard controller and port 92h take time.
bool a20OnSoon() {
    for (uint16_t tries = 0; tries < 1000; ++tries) {
        if (a20On()) return true;
    }
    return false;
}

// The usual ways, each proved by the wrap test: 15h/2401h Enable A20 Gate, the keyboard
// controller's output port (command D1h, bit 1), and the fast gate of port 92h (bit 1; bit 0
// would reset the PC).
bool enableA20() {
    if (a20On()) return true;
    a20::enableByBios();
    if (a20OnSoon()) return true;
    a20::enableByKeyboardController();
    if (a20OnSoon()) return true;
    a20::enableByFastGate();
    return a20OnSoon();
}

}  // namespace

void memorySizes() {
    const Registers size = bios::call(0x12, 0x0000);  // 12h Get Memory Size: AX in KB
    report::item("Basisgeheugen", "%u KB", size.ax);

    const ExtendedMemory memory = extendedMemory();
    report::item("Uitgebreid geheugen",
                 memory.service ? "%u KB (%s)" : "niet op te vragen (INT 15h geeft geen antwoord)",
                 memory.kilobytesBelow16 + memory.kilobytesAbove16, memory.service);
}

void memoryTest(report::Start start) {
    const char* const label = "Geheugentest";
    // Offset 2 of the PSP (or the boot sector's PSP-shaped block): the first paragraph beyond the
    // program's memory. At boot that is the top that INT 12h reports.
    const Segment self = bios::programSegment();
    const Segment first = self + reinterpret_cast<uintptr_t>(ProgramParagraphs);
    const Segment end = bios::peekWord(self, 2);
    if (end <= first) {
        report::item(label, "niet mogelijk: geen geheugen boven het programma");
        return;
    }

    const uint32_t totalParagraphs = end - first;
    startProgress(label, totalParagraphs / ParagraphsPerKilobyte, false);
    progress.kilobytesNow = progress.kilobytesAll;
    memory::Faults faults;
    memory::testRunKeepingContents(uint32_t(first) * 16, totalParagraphs * 4, faults, showProgress);

    if (faults.count) {
        reportFaults(label, faults);
    } else {
        report::item(label, "in orde, %u KB getest (%4x0h-%4x0h)", totalParagraphs / ParagraphsPerKilobyte, first, end);
    }
    report::item("", start == report::Start::Boot ? "alles boven het programma tot de top van INT 12h"
                                                  : "alleen het geheugenblok dat DOS het programma gaf");
}

void memoryAboveOneMegabyte(report::Start start) {
    const char* const label = "Geheugen boven 1 MB";
    // Under DOS a memory manager, a RAM disk or a cache may own it without the program knowing.
    if (start == report::Start::Dos) {
        report::item(label, "alleen getest bij opstarten vanaf de diskette");
        return;
    }

    readMap();
    memory::planAboveOneMegabyte(map.entries, map.count, plan);
    uint32_t kilobytes = 0;
    for (uint8_t i = 0; i < plan.testedCount; ++i) {
        kilobytes += plan.tested[i].end - plan.tested[i].first;
    }

    // Why nothing was tested, with the map's source where it says so; none when it was tested.
    const char* untested = nullptr;
    memory::Faults faults;
    if (!map.source) {
        untested = "niet getest: INT 15h meldt geen geheugen";
    } else if (plan.testedCount == 0) {
        untested = "niet getest: geen bruikbaar geheugen (%s)";
    } else if (!enableA20()) {
        untested = "niet getest: de A20-lijn gaat niet aan";
    } else {
        startProgress(label, kilobytes, true);
        for (uint8_t i = 0; i < plan.testedCount && !progress.stoppedByEscape; ++i) {
            const memory::Span& range = plan.tested[i];
            report::Line rangeText;
            span(rangeText, range);
            progress.range = rangeText.characters();
            progress.kilobytesNow = range.end - range.first;
            memory::testRun(range.first << 10, progress.kilobytesNow * 256, faults, showProgress);
            progress.kilobytesBefore += progress.kilobytesNow;
        }
        progress.range = nullptr;
    }

    const uint16_t stoppedAt = progress.shownPermille / 10;
    if (untested) {
        report::item(label, untested, map.source);
    } else if (faults.count) {
        reportFaults(label, faults);
        if (progress.stoppedByEscape) report::item("", "onderbroken met Esc na %u %%", stoppedAt);
    } else if (progress.stoppedByEscape) {
        report::item(label, "in orde, onderbroken met Esc na %u %%", stoppedAt);
    } else {
        report::item(label, "in orde, %u KB getest (%s)", kilobytes, map.source);
    }
    for (uint8_t i = 0; i < plan.testedCount; ++i) {
        report::Line range;
        span(range, plan.tested[i]);
        report::item("", range);
    }
    for (uint8_t i = 0; i < plan.aboveCount; ++i) {
        report::Line range;
        span(range.text("niet getest (boven 4 GB): "), plan.aboveFourGigabytes[i]);
        report::item("", range);
    }
    if (plan.cut) report::item("", "meer bereiken dan te tonen: de rest niet getest");
}

}  // namespace checks
