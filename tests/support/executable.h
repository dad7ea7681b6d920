// Small DOS executables made in memory: an MZ header in front of a load image, and bare
// executables that end in the trailer.
#pragma once

#include "format/executable.h"
#include "tests/support/files.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// How the header in front of a load image is laid out.
struct ExecutableLayout {
    uint16_t minimumParagraphs = 0x20;  // a 512-byte stack behind the image
    uint16_t maximumParagraphs = 0xFFFF;
    std::vector<format::Relocation> relocations;
    uint16_t headerParagraphs = 0;  // 0: the smallest header that holds the relocation table
};

// An MZ executable: the header (relocation table included, from offset 28), then `loadImage`;
// the size fields cover exactly the file, CS:IP = 0000:0000, SS:SP at the top of the minimum
// memory behind the image.
Bytes executable(const Bytes& loadImage, const ExecutableLayout& layout = {});

// A bare executable of the DOS program's shape: an MZ file of `totalBytes` bytes (at least 544)
// whose 512-byte header covers it exactly and whose last 32 bytes are the trailer.
Bytes bareExecutable(uint32_t totalBytes);

}  // namespace testsupport
