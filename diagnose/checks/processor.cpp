#include "diagnose/bios/timer.h"
#include "diagnose/checks/checks.h"

namespace checks {
namespace {

// Whether `bit` of EFLAGS can be changed: the alignment-check flag (bit 18) exists from the 486
// on, the ID flag (bit 21) wherever CPUID exists.
bool flagCanChange(uint32_t bit) {
    uint32_t before, after;
    asm volatile("pushfl\n\t"
                 "popl %0\n\t"
                 "movl %0, %1\n\t"
                 "xorl %2, %1\n\t"
                 "pushl %1\n\t"
                 "popfl\n\t"
                 "pushfl\n\t"
                 "popl %1\n\t"
                 "pushl %0\n\t"
                 "popfl"
                 : "=&r"(before), "=&r"(after)
                 : "ri"(bit)
                 : "cc");
    return (before ^ after) & bit;
}

constexpr uint32_t AlignmentCheckFlag = 1UL << 18;
constexpr uint32_t IdentificationFlag = 1UL << 21;
// CPUID leaf 1, EDX bit 4: the time-stamp counter (RDTSC).
constexpr uint32_t TimeStampCounterFeature = 1UL << 4;

struct Cpuid {
    uint32_t eax, ebx, ecx, edx;
};

Cpuid cpuid(uint32_t leaf) {
    Cpuid result;
    asm volatile("cpuid" : "=a"(result.eax), "=b"(result.ebx), "=c"(result.ecx), "=d"(result.edx) : "a"(leaf), "c"(0));
    return result;
}

void appendRegisterText(report::Line& line, uint32_t value) {
    // Lowest byte first: 756E6547h gives "Genu".
    for (uint8_t i = 0; i < 4; ++i) {
        const char c = static_cast<char>(value >> (8 * i));
        line.character(c >= ' ' && c < 0x7F ? c : '?');
    }
}

}  // namespace

void processor() {
    report::Line line, identification;
    if (!flagCanChange(AlignmentCheckFlag)) {
        line.text("80386");
        identification.text("niet aanwezig");
    } else if (!flagCanChange(IdentificationFlag)) {
        line.text("80486");
        identification.text("niet aanwezig");
    } else {
        const Cpuid vendor = cpuid(0);
        appendRegisterText(identification, vendor.ebx);
        appendRegisterText(identification, vendor.edx);
        appendRegisterText(identification, vendor.ecx);
        uint32_t family = 4;
        bool timeStamp = false;
        if (vendor.eax >= 1) {
            const Cpuid features = cpuid(1);
            const uint32_t signature = features.eax;
            timeStamp = features.edx & TimeStampCounterFeature;
            uint32_t model = (signature >> 4) & 0xF;
            family = (signature >> 8) & 0xF;
            if (family == 0xF) family += (signature >> 20) & 0xFF;
            if (family == 0x6 || family >= 0xF) model |= ((signature >> 16) & 0xF) << 4;
            identification.format(", familie %u, model %u, stap %u", family, model, signature & 0xF);
        }
        line.text(family <= 4 ? "80486" : family == 5 ? "Pentium" : "Pentium Pro of nieuwer");
        // The clock: the time-stamp counter's ticks in 50 ms of the timer, in MHz.
        const uint32_t ticks = timeStamp ? timer::timeStampTicksPerInterval() : 0;
        if (ticks) line.format(", %u MHz", (ticks + 25000) / (1000000 / timer::IntervalsPerSecond));
    }
    report::item("Processor", line);
    report::item("CPUID", identification);
}

void coprocessor() {
    // FNINIT leaves a present FPU with status word 0 and control word 037Fh; without one the
    // stored words keep the values written before.
    uint16_t status = 0x5A5A, control = 0x5A5A;
    asm volatile("fninit\n\tfnstsw %0" : "+m"(status));
    bool present = (status & 0xFF) == 0;
    if (present) {
        asm volatile("fnstcw %0" : "+m"(control));
        present = (control & 0x103F) == 0x003F;
    }
    report::item("Rekenprocessor", present ? "aanwezig" : "niet aanwezig");
}

}  // namespace checks
