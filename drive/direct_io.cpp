/*
 * Rounds buffers up to whole aligned blocks and switches O_DIRECT alone, keeping the file's other
 * status flags.
 */
#include "drive/direct_io.h"

#include <fcntl.h>

namespace drive {

AlignedBytes alignedBytes(size_t count) {
    // 9,216 becomes 12,288: aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (count + DirectAlignmentBytes - 1) / DirectAlignmentBytes * DirectAlignmentBytes;
    return AlignedBytes(static_cast<uint8_t*>(std::aligned_alloc(DirectAlignmentBytes, rounded)));
}

bool setDirect(int descriptor, bool direct) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(descriptor, F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

}  // namespace drive
