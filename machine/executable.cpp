/*
 * Checks an MZ file step by step and returns where its load image lies, with its relocations.
 * Sizes come first, since later steps rely on them: the described size must fit the file, the
 * header must fit that size, and the relocation table must fit the header. Only then are the
 * table's entries and the entry point tested against the image. The first failed check throws, so
 * a caller never gets a half-checked result.
 */
#include "machine/executable.h"

#include "machine/errors.h"

#include <cstdio>
#include <cstring>

namespace machine {

namespace {

using format::ExecutablePageBytes;
using format::ParagraphBytes;
// Conventional memory holds no load image of more than 640 KiB.
constexpr uint32_t LargestImageBytes = 640 * 1024;

[[noreturn]] void malformed(const std::string& why) { throw Fault("malformed executable: " + why); }

}  // namespace

Executable parseExecutable(const std::vector<uint8_t>& file) {
    Executable executable;
    ExecutableHeader& header = executable.header;
    // Must come before the copy, which reads a full header's worth of bytes.
    if (file.size() < sizeof header)
        malformed("the file has " + std::to_string(file.size()) + " bytes, fewer than an MZ header's 28");
    std::memcpy(&header, file.data(), sizeof header);

    if (!format::hasExecutableSignature(header)) malformed("no MZ signature");
    if (header.pages == 0) malformed("the header gives a size of 0 pages");
    if (header.lastPageBytes >= ExecutablePageBytes)
        malformed("the last page is said to hold " + std::to_string(header.lastPageBytes) +
                  " bytes, more than a page of 512");

    const uint32_t fileBytes = format::describedBytes(header);
    // Only a file that is too short is refused. Bytes behind the described size are allowed and
    // stay out of the load image.
    if (fileBytes > file.size())
        malformed("the header gives " + std::to_string(fileBytes) + " bytes, the file holds only " +
                  std::to_string(file.size()));

    // The header size is in paragraphs of 16 bytes: 1 gives 16 and is refused, 2 gives 32 and
    // passes.
    const uint32_t headerBytes = uint32_t(header.headerParagraphs) * ParagraphBytes;
    if (headerBytes < sizeof header)
        malformed("the header is said to be " + std::to_string(headerBytes) + " bytes, fewer than 28");
    // Keeps the subtraction for the image length from wrapping. Equal sizes pass here and leave an
    // empty image, which the entry point check then refuses.
    if (headerBytes > fileBytes)
        malformed("the header (" + std::to_string(headerBytes) + " bytes) is longer than the executable (" +
                  std::to_string(fileBytes) + " bytes)");

    // Three entries of 4 bytes at offset 28 end at 40, so they need a header of 48 bytes; one of
    // 32 is refused. With no entries the table's offset is not looked at.
    const uint32_t tableEnd = uint32_t(header.relocationTable) + uint32_t(header.relocations) * sizeof(Relocation);
    if (header.relocations != 0 && (header.relocationTable < sizeof header || tableEnd > headerBytes))
        malformed("the relocation table (" + std::to_string(header.relocations) + " entries at offset " +
                  std::to_string(header.relocationTable) + ") does not lie within the header");

    executable.imageOffset = headerBytes;
    executable.imageBytes = fileBytes - headerBytes;
    // This limit also keeps the paragraph count within 16 bits: 640 KiB is 40960 paragraphs.
    if (executable.imageBytes > LargestImageBytes)
        malformed("the load image of " + std::to_string(executable.imageBytes) + " bytes is larger than 640 KiB");

    executable.relocations.resize(header.relocations);
    if (header.relocations != 0)
        std::memcpy(executable.relocations.data(), file.data() + header.relocationTable,
                    header.relocations * sizeof(Relocation));
    for (size_t index = 0; index < executable.relocations.size(); ++index) {
        const Relocation& entry = executable.relocations[index];
        const uint32_t at = uint32_t(entry.segment) * ParagraphBytes + entry.offset;
        // A relocation covers a two-byte word, and both bytes must be inside. 0010:0004 is image
        // offset 260, so the image needs at least 262 bytes.
        if (at + 2 > executable.imageBytes) {
            char where[64];
            std::snprintf(where, sizeof where, "relocation %zu at %04X:%04X", index + 1, entry.segment, entry.offset);
            malformed(std::string(where) + " lies outside the load image of " + std::to_string(executable.imageBytes) +
                      " bytes");
        }
    }

    const uint32_t entry = uint32_t(header.codeSegment) * ParagraphBytes + header.instructionPointer;
    // The entry may be the image's last byte, but not the position just behind it.
    if (entry >= executable.imageBytes) {
        char where[96];
        std::snprintf(where, sizeof where, "the entry point %04X:%04X lies outside the load image of %u bytes",
                      header.codeSegment, header.instructionPointer, executable.imageBytes);
        malformed(where);
    }
    return executable;
}

}  // namespace machine
