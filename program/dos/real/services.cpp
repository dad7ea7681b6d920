// The DOS services on a real (or emulated) PC, one inline INT each.
//
// DOS and resident drivers are 16-bit code: they need not keep the upper halves of the 32-bit
// registers that the compiler relies on. So every general register is named in each call, as an
// operand or as clobbered, and the compiler keeps nothing in one across the interrupt. EBP is
// never used by the compiled code (-ffixed-ebp), so whatever DOS leaves there does no harm.
//
// Where AX holds a constant, the wrapper loads it inside the asm as a 16-bit move (3 bytes): the
// compiler would load it into EAX, which takes an operand-size prefix and a 32-bit immediate.
#include "program/dos/dos.h"

// Set by the start-up code from DS at entry, before DS is changed.
extern "C" dos::Segment ProgramSegmentPrefix;
dos::Segment ProgramSegmentPrefix;

// The load image's size in paragraphs, as the address of a symbol of the linker script.
extern "C" char LoadImageParagraphs[];

namespace dos {

namespace {

// Near pointers of the tiny model are offsets into the program's own segment.
inline uint16_t offsetOf(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

Segment ownSegment() {
    Segment own;
    asm("mov %%ds, %0" : "=r"(own));
    return own;
}

}  // namespace

void displayString(const char* text) {
    uint16_t ax;            // 21h/09h Display String, DS:DX the text
    const char* dx = text;  // the near pointer is its offset; g++ spills a 16-bit copy of it
    asm volatile("movw $0x0900, %%ax\n\tint $0x21" : "=a"(ax), "+d"(dx) : : "ebx", "ecx", "esi", "edi", "cc", "memory");
}

uint8_t readKeyWithoutEcho() {
    uint16_t ax;  // 21h/07h Direct Console Input Without Echo: AL the code
    asm volatile("movw $0x0700, %%ax\n\tint $0x21" : "=a"(ax) : : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
    return static_cast<uint8_t>(ax);
}

uint8_t versionMajor() {
    uint16_t ax;  // 21h/30h Get DOS Version: AL major, AH minor
    asm volatile("movw $0x3000, %%ax\n\tint $0x21" : "=a"(ax) : : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
    return static_cast<uint8_t>(ax);
}

void resizeMemoryBlock(Segment block, uint16_t paragraphs) {
    uint16_t ax = block, bx = paragraphs;  // 21h/4Ah Resize Memory Block: ES the block, BX the size
    asm volatile("pushw %%es\n\tmov %%ax, %%es\n\tmov $0x4A, %%ah\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax), "+b"(bx)
                 :
                 : "ecx", "edx", "esi", "edi", "cc", "memory");
}

Result allocateMemory(uint16_t paragraphs) {
    uint16_t ax, bx = paragraphs;  // 21h/48h Allocate Memory: AX segment or error
    bool failed;
    asm volatile("movw $0x4800, %%ax\n\tint $0x21"
                 : "=@ccc"(failed), "=a"(ax), "+b"(bx)
                 :
                 : "ecx", "edx", "esi", "edi", "memory");
    return {failed, ax};
}

Result openFileReadOnly(const char* path) {
    uint16_t ax;
    const char* dx = path;  // 21h/3Dh Open File, mode 0, DS:DX the name
    bool failed;
    asm volatile("movw $0x3D00, %%ax\n\tint $0x21"
                 : "=@ccc"(failed), "=a"(ax), "+d"(dx)
                 :
                 : "ebx", "ecx", "esi", "edi", "memory");
    return {failed, ax};
}

SeekResult moveFilePointer(uint16_t handle, SeekMethod method, uint32_t distance) {
    // 21h/42h Move File Pointer: CX:DX the distance; DX:AX the new position, or AX the error.
    // The method is a constant at each call: AX is loaded inside the asm, like the others.
    uint16_t ax, bx = handle, cx = distance >> 16, dx = distance & 0xFFFF;
    bool failed;
    asm volatile("movw %w[function], %%ax\n\tint $0x21"
                 : "=@ccc"(failed), "=a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 : [function] "ri"(uint16_t(0x4200 | static_cast<uint8_t>(method)))
                 : "esi", "edi", "memory");
    return {failed, ax, uint32_t(dx) << 16 | ax};
}

Result readFile(uint16_t handle, void* buffer, uint16_t count) {
    // 21h/3Fh Read File or Device into DS:DX, the program's own segment; AX the count or the error.
    uint16_t ax, bx = handle, cx = count;
    void* dx = buffer;
    bool failed;
    asm volatile("movw $0x3F00, %%ax\n\tint $0x21"
                 : "=@ccc"(failed), "=a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "esi", "edi", "memory");
    return {failed, ax};
}

Result readFileToBlock(uint16_t handle, Segment buffer, uint16_t count) {
    // 21h/3Fh Read File or Device into DS:DX = buffer:0000; AX the count or the error.
    uint16_t ax, bx = handle, cx = count, dx = 0, si = buffer;
    bool failed;
    asm volatile("movw $0x3F00, %%ax\n\tpushw %%ds\n\tmov %%si, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "=@ccc"(failed), "=a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si)
                 :
                 : "edi", "memory");
    return {failed, ax};
}

void closeFile(uint16_t handle) {
    uint16_t ax, bx = handle;  // 21h/3Eh Close File: BX the handle
    asm volatile("movw $0x3E00, %%ax\n\tint $0x21" : "=a"(ax), "+b"(bx) : : "ecx", "edx", "esi", "edi", "cc", "memory");
}

DiskFree getDiskFreeSpace(uint8_t drive) {
    // 21h/36h Get Disk Free Space: AX sectors per cluster, BX free clusters, CX bytes per sector,
    // DX total clusters.
    uint16_t ax, bx, cx, dx = drive;
    asm volatile("movw $0x3600, %%ax\n\tint $0x21"
                 : "=a"(ax), "=b"(bx), "=c"(cx), "+d"(dx)
                 :
                 : "esi", "edi", "cc", "memory");
    return {ax, bx, cx, dx};
}

void diskReset() {
    uint16_t ax;  // 21h/0Dh Disk Reset
    asm volatile("movw $0x0D00, %%ax\n\tint $0x21" : "=a"(ax) : : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

void terminate(uint8_t exitCode) {
    asm volatile("movb $0x4C, %%ah\n\tint $0x21" : : "a"(exitCode) : "memory");  // 21h/4Ch, AL the code
    __builtin_unreachable();
}

Result absoluteDiskWrite(uint8_t drive, uint16_t sectors, uint16_t firstSector, Segment buffer) {
    // INT 26h Absolute Disk Write: AL drive, CX count, DX first sector, DS:BX buffer; CF and AX
    // the status. It returns with the caller's flags still on the stack: pop them (pop keeps the
    // carry). It may destroy every register but the segment registers.
    uint16_t ax = drive, bx = 0, cx = sectors, dx = firstSector, si = buffer;
    bool failed;
    asm volatile("pushw %%ds\n\tmov %%si, %%ds\n\tint $0x26\n\tpopw %%di\n\tpopw %%ds"
                 : "=@ccc"(failed), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si)
                 :
                 : "edi", "memory");
    return {failed, ax};
}

Segment programSegmentPrefix() { return ProgramSegmentPrefix; }

uint16_t programParagraphs() {
    return static_cast<uint16_t>(ownSegment() - ProgramSegmentPrefix + offsetOf(LoadImageParagraphs));
}

}  // namespace dos
