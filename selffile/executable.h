// The bare DOS executable that a self-file begins with: an MZ file whose header's size fields
// cover exactly the file, so that DOS loads none of the appended image, and whose last 32 bytes
// are the trailer.
#pragma once

#include "format/executable.h"

#include <cstdint>
#include <string>

namespace selffile {

using format::ExecutableHeader;

// Checks that `bytes` (the whole file, `size` bytes long) is a bare executable fit to be packed.
// On failure `problem` says what is wrong, in words for the user.
bool checkBareExecutable(const uint8_t* bytes, uint64_t size, std::string& problem);

} // namespace selffile
