// The bare DOS executable that a self-file begins with: an MZ file whose header's size fields
// cover exactly the file, so that DOS loads none of the appended image, and whose last 32 bytes
// are the trailer.
#pragma once

#include "host/result.h"

#include <cstdint>

namespace selffile {

// Checks that `bytes` (the whole file, `size` bytes long) is a bare executable fit to be packed;
// the error says what is wrong, in words for the user ("it is not a DOS executable: ...").
[[nodiscard]] host::Status checkBareExecutable(const uint8_t* bytes, uint64_t size);

}  // namespace selffile
