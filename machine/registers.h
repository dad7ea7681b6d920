// The CPU registers as the machine's interrupt services see them.
#pragma once

#include <cstdint>

namespace machine {

// The general registers are kept 32 bits wide so that a front door can hand them back unchanged:
// the services touch only their low 16 bits, as 16-bit DOS code does.
struct Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0, flags = 0;

    static constexpr uint16_t CarryFlag = 0x0001;

    uint16_t ax() const { return static_cast<uint16_t>(eax); }
    uint16_t bx() const { return static_cast<uint16_t>(ebx); }
    uint16_t cx() const { return static_cast<uint16_t>(ecx); }
    uint16_t dx() const { return static_cast<uint16_t>(edx); }
    uint16_t sp() const { return static_cast<uint16_t>(esp); }
    uint8_t al() const { return static_cast<uint8_t>(eax); }
    uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(ebx); }
    uint8_t dl() const { return static_cast<uint8_t>(edx); }

    void setAx(uint16_t value) { eax = (eax & 0xFFFF0000u) | value; }
    void setBx(uint16_t value) { ebx = (ebx & 0xFFFF0000u) | value; }
    void setCx(uint16_t value) { ecx = (ecx & 0xFFFF0000u) | value; }
    void setDx(uint16_t value) { edx = (edx & 0xFFFF0000u) | value; }
    void setSp(uint16_t value) { esp = (esp & 0xFFFF0000u) | value; }
    void setAl(uint8_t value) { eax = (eax & 0xFFFFFF00u) | value; }
    void setAh(uint8_t value) { eax = (eax & 0xFFFF00FFu) | (uint32_t(value) << 8); }
    void setBh(uint8_t value) { ebx = (ebx & 0xFFFF00FFu) | (uint32_t(value) << 8); }
    void setBl(uint8_t value) { ebx = (ebx & 0xFFFFFF00u) | value; }

    bool carry() const { return (flags & CarryFlag) != 0; }
    void setCarry(bool set) { flags = set ? (flags | CarryFlag) : (flags & ~CarryFlag); }
};

}  // namespace machine
