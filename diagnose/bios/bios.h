// The machine as the diagnosis program reaches it: BIOS (and, for the DOS start, DOS) services
// through one interrupt primitive, I/O ports, and memory in other segments.
#pragma once

#include <stdint.h>

namespace bios {

using Segment = uint16_t;

// The general registers as an interrupt service sees them, with their 16- and 8-bit views.
struct Registers {
    union {
        uint32_t eax;
        uint16_t ax;
        struct {
            uint8_t al, ah;
        };
    };
    union {
        uint32_t ebx;
        uint16_t bx;
        struct {
            uint8_t bl, bh;
        };
    };
    union {
        uint32_t ecx;
        uint16_t cx;
        struct {
            uint8_t cl, ch;
        };
    };
    union {
        uint32_t edx;
        uint16_t dx;
        struct {
            uint8_t dl, dh;
        };
    };
    uint32_t esi;
    uint32_t edi;
    uint32_t eflags;  // after the call

    bool carry() const { return eflags & 1; }
};
static_assert(sizeof(Registers) == 28, "bios/call.S reads and writes the record at fixed offsets");

}  // namespace bios

// Issues `int vector` with the registers of `in` and writes what the service left in them to
// `out`. The carry flag is set before the call, so a service that does not exist and returns at
// once counts as a failure. DS and ES are the program's own segment again afterwards (a service
// that answers with a pointer in ES, such as 13h/08h, loses it). Written in bios/call.S.
extern "C" void callBios(uint8_t vector, const bios::Registers* in, bios::Registers* out);

namespace bios {

// The interrupt `vector` with inputs `in` (cleared by the caller where it sets nothing). Both
// records by address: a record passed or copied by value costs a copy at every call.
inline Registers call(uint8_t vector, const Registers& in) {
    Registers out;
    callBios(vector, &in, &out);
    return out;
}

// The same with AX, BX, CX and DX given and every other input zero: most services need no more,
// and one call in place of a record filled at each place costs less code.
// The one with AX alone has its own entry, so that the calls that give no more push nothing.
Registers call(uint8_t vector, uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0);
Registers call(uint8_t vector, uint16_t ax);

inline uint8_t inByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void outByte(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

// The program's own segment: the tiny model's one segment for code, data and stack.
inline Segment programSegment() {
    Segment segment;
    asm("mov %%cs, %0" : "=r"(segment));
    return segment;
}

// Reads and writes of other segments go through FS, which nothing else uses.
inline uint8_t peekByte(Segment segment, uint16_t offset) {
    uint8_t value;
    asm volatile("mov %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

inline uint16_t peekWord(Segment segment, uint16_t offset) {
    uint16_t value;
    asm volatile("mov %w1, %%fs\n\tmovw %%fs:(%w2), %0" : "=r"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

inline void pokeWord(Segment segment, uint16_t offset, uint16_t value) {
    asm volatile("mov %w0, %%fs\n\tmovw %w2, %%fs:(%w1)" : : "r"(segment), "b"(offset), "r"(value) : "memory");
}

// Interrupts off, and back to what they were.
inline uint32_t disableInterrupts() {
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

inline void restoreInterrupts(uint32_t flags) { asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc"); }

// The BIOS data area at segment 40h, and the offsets in it that the program reads.
constexpr Segment DataAreaSegment = 0x40;
constexpr uint16_t DataAreaSerialPorts = 0x00;    // four words: COM1 to COM4's base ports, 0 for none
constexpr uint16_t DataAreaParallelPorts = 0x08;  // three words: LPT1 to LPT3's (40h:0Eh is the EBDA's)
constexpr uint16_t DataAreaTicks = 0x6C;          // a double word: timer ticks since midnight
constexpr uint16_t DataAreaHardDiskCount = 0x75;  // a byte: the hard disks that the BIOS found

}  // namespace bios
