// Reads of far memory for the DOS build, inline: FS, which nothing else uses, is loaded with the
// segment and the byte or word read through it, with 16-bit addressing (BX) to keep them short.
#pragma once

namespace dos {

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

} // namespace dos
