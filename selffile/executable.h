// The bare DOS executable that a self-file begins with: an MZ file whose header's size fields
// cover exactly the file, so that DOS loads none of the appended image, and whose last 32 bytes
// are the trailer.
#pragma once

#include <cstdint>
#include <string>

namespace selffile {

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the on-disk structures are read in place: a little-endian host is required"
#endif

constexpr uint32_t PageBytes = 512;

#pragma pack(push, 1)
// The fixed part of a DOS executable's header.
struct ExecutableHeader {
    uint16_t signature;      // "MZ" (DOS also takes "ZM")
    uint16_t lastPageBytes;  // bytes used in the last 512-byte page; 0 means all 512
    uint16_t pageCount;      // 512-byte pages in the file, the last one perhaps partial
    uint16_t relocationCount;
    uint16_t headerParagraphs;
    uint16_t minimumExtraParagraphs;
    uint16_t maximumExtraParagraphs;
    uint16_t initialStackSegment;
    uint16_t initialStackPointer;
    uint16_t checksum;
    uint16_t initialInstructionPointer;
    uint16_t initialCodeSegment;
    uint16_t relocationTableOffset;
    uint16_t overlayNumber;
};
#pragma pack(pop)
static_assert(sizeof(ExecutableHeader) == 28, "the MZ header's fixed part is 28 bytes");

// The number of bytes that the header says the executable has.
uint32_t describedBytes(const ExecutableHeader& header);

// Checks that `bytes` (the whole file, `size` bytes long) is a bare executable fit to be packed.
// On failure `problem` says what is wrong, in words for the user.
bool checkBareExecutable(const uint8_t* bytes, uint64_t size, std::string& problem);

} // namespace selffile
