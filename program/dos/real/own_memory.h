// A comparison of the program's own memory for the DOS build, inline: code, data and stack share
// one segment (DS = ES = SS), so one string instruction compares two areas of it.
#pragma once

namespace dos {

inline bool sameBytes(const void* first, const void* second, uint16_t bytes) {
    bool same;
    // CMP sets ZF first, so that 0 bytes compare equal: REPE CMPSB then leaves the flags alone.
    asm("cmp %%al, %%al\n\trepe cmpsb" : "=@ccz"(same), "+S"(first), "+D"(second), "+c"(bytes) : : "memory");
    return same;
}

}  // namespace dos
