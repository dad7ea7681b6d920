// Reads from a file on the host exactly what the DOS program reads of it (its size and the 32
// bytes at the trailer position) and gives the DOS program's verdict.
#pragma once

#include "host/descriptor.h"
#include "host/input_file.h"
#include "host/result.h"
#include "selffile/self_file.h"

#include <cstdint>

namespace selffile {

struct Examination {
    uint64_t fileBytes;
    Placement placement;  // meaningful unless the verdict is TooLargeForDos
    Verdict verdict;
    uint8_t trailerFound[format::TrailerBytes];  // read only when the trailer lies inside the file
};

// An error only when the file cannot be read; every content yields a verdict.
[[nodiscard]] host::Result<Examination> examineSelfFile(const host::InputFile& file);

// The same for a file of `fileBytes` bytes that is open as `descriptor`; the error of a read is
// errno's text, for the caller to put behind the file's name.
[[nodiscard]] host::Result<Examination> examineSelfFile(const host::Descriptor& descriptor, uint64_t fileBytes);

}  // namespace selffile
