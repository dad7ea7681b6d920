// Reads of far memory for the DOS build, inline: FS, which nothing else uses, is loaded with the
// segment and the byte or word read through it.
#pragma once

namespace dos {

inline uint8_t peekByte(Segment segment, uint16_t offset) {
    uint8_t value;
    asm volatile("mov %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(value) : "r"(segment), "r"(uint32_t(offset)) : "memory");
    return value;
}

inline uint16_t peekWord(Segment segment, uint16_t offset) {
    uint16_t value;
    asm volatile("mov %w1, %%fs\n\tmovw %%fs:(%k2), %0" : "=r"(value) : "r"(segment), "r"(uint32_t(offset)) : "memory");
    return value;
}

} // namespace dos
