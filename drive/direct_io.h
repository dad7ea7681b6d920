// Reading and writing past the page cache (O_DIRECT): the buffer it needs, and switching it on
// and off on an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace drive {

// O_DIRECT wants the buffer, the offset and the count aligned to the device's logical block;
// 4,096 covers every block size in use, and every image is a whole number of such blocks.
constexpr size_t DirectAlignmentBytes = 4096;

struct FreeAligned {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using AlignedBytes = std::unique_ptr<uint8_t, FreeAligned>;

// At least `count` bytes (whole blocks of DirectAlignmentBytes) aligned for O_DIRECT; null when
// there is no memory for them.
AlignedBytes alignedBytes(size_t count);

// Switches O_DIRECT on or off; false when the file (its file system, its driver) refuses it.
bool setDirect(int descriptor, bool direct);

}  // namespace drive
