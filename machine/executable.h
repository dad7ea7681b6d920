// The checks that the machine makes before loading a DOS executable (MZ, format/executable.h).
#pragma once

#include "format/executable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

using format::ExecutableHeader;
using format::Relocation;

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

}  // namespace machine
