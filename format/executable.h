// The DOS executable (MZ) header: the one record that the DOS machine's loader and the self-file
// tools both read. On-disk structures are read in place, so the host must be little-endian.
#pragma once

#include <stdint.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the on-disk structures are read in place: a little-endian host is required"
#endif

namespace format {

constexpr uint16_t ExecutableSignature = 0x5A4D;         // "MZ" as a little-endian word
constexpr uint16_t ExecutableSignatureSwapped = 0x4D5A;  // "ZM", which DOS takes as well
constexpr uint32_t ExecutablePageBytes = 512;
constexpr uint32_t ParagraphBytes = 16;

// The fixed part of the header.
struct [[gnu::packed]] ExecutableHeader {
    uint16_t signature;          // ExecutableSignature (or the swapped one)
    uint16_t lastPageBytes;      // bytes used in the last 512-byte page; 0: all of it
    uint16_t pages;              // 512-byte pages of the file that belong to the executable
    uint16_t relocations;        // entries of the relocation table
    uint16_t headerParagraphs;   // the header's size, relocation table included
    uint16_t minimumParagraphs;  // memory needed behind the load image
    uint16_t maximumParagraphs;  // memory wanted behind the load image; FFFFh: all there is
    uint16_t stackSegment;       // SS, relative to the load segment
    uint16_t stackPointer;       // SP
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

constexpr bool hasExecutableSignature(const ExecutableHeader& header) {
    return header.signature == ExecutableSignature || header.signature == ExecutableSignatureSwapped;
}

// The bytes of the file that the header's size fields give to the executable, header included;
// 0 for a header of 0 pages. Whatever follows them in the file DOS does not load.
constexpr uint32_t describedBytes(const ExecutableHeader& header) {
    if (header.pages == 0) return 0;
    const uint32_t wholePages = uint32_t(header.pages) * ExecutablePageBytes;
    return header.lastPageBytes == 0 ? wholePages : wholePages - ExecutablePageBytes + header.lastPageBytes;
}

}  // namespace format
