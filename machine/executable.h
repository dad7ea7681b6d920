// The DOS executable (MZ) header and the checks that the machine makes before loading one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

struct [[gnu::packed]] ExecutableHeader {
    uint16_t signature;           // "MZ" (or "ZM")
    uint16_t lastPageBytes;       // bytes used in the last 512-byte page; 0: all of it
    uint16_t pages;               // 512-byte pages of the file that belong to the executable
    uint16_t relocations;         // entries of the relocation table
    uint16_t headerParagraphs;    // the header's size, relocation table included
    uint16_t minimumParagraphs;   // memory needed behind the load image
    uint16_t maximumParagraphs;   // memory wanted behind the load image; FFFFh: all there is
    uint16_t stackSegment;        // SS, relative to the load segment
    uint16_t stackPointer;        // SP
    uint16_t checksum;
    uint16_t instructionPointer;  // IP
    uint16_t codeSegment;         // CS, relative to the load segment
    uint16_t relocationTable;     // file offset of the relocation table
    uint16_t overlay;
};
static_assert(sizeof(ExecutableHeader) == 28, "the MZ header's fixed part is 28 bytes");

// One entry of the relocation table: the word at segment:offset of the load image gets the load
// segment added.
struct [[gnu::packed]] Relocation {
    uint16_t offset;
    uint16_t segment;
};
static_assert(sizeof(Relocation) == 4, "a relocation entry is 4 bytes");

// An executable that passed the checks: where its load image lies in the file and what it needs.
struct Executable {
    ExecutableHeader header;
    uint32_t imageOffset = 0;  // the load image starts behind the header
    uint32_t imageBytes = 0;   // the load image's length
    std::vector<Relocation> relocations;

    uint16_t imageParagraphs() const { return uint16_t((imageBytes + 15) / 16); }
};

// Checks `file` as an MZ executable; throws Fault with a message that says what is wrong.
Executable parseExecutable(const std::vector<uint8_t>& file);

} // namespace machine
