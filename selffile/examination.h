// Reads from a file on the host exactly what the DOS program reads of it (its size and the 32
// bytes at the trailer position) and gives the DOS program's verdict.
#pragma once

#include "selffile/host_file.h"
#include "selffile/self_file.h"

#include <cstdint>
#include <string>

namespace selffile {

struct Examination {
    uint64_t fileBytes;
    Placement placement;  // meaningful unless the verdict is TooLargeForDos
    Verdict verdict;
    uint8_t trailerFound[TrailerBytes];  // read only when the trailer lies inside the file
};

// False with `error` set only when the file cannot be read; every content yields a verdict.
[[nodiscard]] bool examineSelfFile(InputFile& file, Examination& examination, std::string& error);

} // namespace selffile
