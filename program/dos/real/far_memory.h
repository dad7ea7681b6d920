// Reads of far memory for the DOS build, inline: FS, which nothing else uses, is loaded with the
// segment and the byte or word read through it, with 16-bit addressing to keep them short: a
// constant offset (a field of the PSP or of a memory control block) as the address itself, any
// other through BX.
#pragma once

namespace dos {

inline uint8_t peekByte(Segment segment, uint16_t offset) {
    uint8_t value;
    if (__builtin_constant_p(offset)) {
        asm volatile("mov %w1, %%fs\n\tmovb %%fs:%c2, %0" : "=q"(value) : "r"(segment), "i"(offset) : "memory");
    } else {
        asm volatile("mov %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
    }
    return value;
}

inline uint16_t peekWord(Segment segment, uint16_t offset) {
    uint16_t value;
    if (__builtin_constant_p(offset)) {
        asm volatile("mov %w1, %%fs\n\tmovw %%fs:%c2, %0" : "=r"(value) : "r"(segment), "i"(offset) : "memory");
    } else {
        asm volatile("mov %w1, %%fs\n\tmovw %%fs:(%w2), %0" : "=r"(value) : "r"(segment), "b"(offset) : "memory");
    }
    return value;
}

}  // namespace dos
