#include "tests/support/executable.h"

#include "format/self_file.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

Bytes executable(const Bytes& loadImage, const ExecutableLayout& layout) {
    constexpr size_t PageBytes = format::ExecutablePageBytes, ParagraphBytes = format::ParagraphBytes;
    const size_t tableEnd = sizeof(format::ExecutableHeader) + layout.relocations.size() * sizeof(format::Relocation);
    // Rounded up to whole paragraphs, the header's unit of size: the 28-byte header alone takes 32
    // bytes, with two 4-byte relocations (36) it takes 48.
    const size_t smallestHeaderBytes = (tableEnd + ParagraphBytes - 1) / ParagraphBytes * ParagraphBytes;
    const size_t headerBytes =
        layout.headerParagraphs != 0 ? size_t{layout.headerParagraphs} * ParagraphBytes : smallestHeaderBytes;
    if (headerBytes < tableEnd) throw std::invalid_argument("the header is too small for its relocation table");
    const size_t total = headerBytes + loadImage.size();

    format::ExecutableHeader header{};
    header.signature = format::ExecutableSignature;
    // The bytes used in the last 512-byte page, 0 when that page is full; the page count includes
    // a partial one. 544 bytes give 32 and 2, 1,024 give 0 and 2.
    header.lastPageBytes = static_cast<uint16_t>(total % PageBytes);
    header.pages = static_cast<uint16_t>((total + PageBytes - 1) / PageBytes);
    header.relocations = static_cast<uint16_t>(layout.relocations.size());
    header.headerParagraphs = static_cast<uint16_t>(headerBytes / ParagraphBytes);
    header.minimumParagraphs = layout.minimumParagraphs;
    header.maximumParagraphs = layout.maximumParagraphs;
    // Counted from the load image's start and rounded up, so that the stack never shares a
    // paragraph with the image's last bytes.
    header.stackSegment = static_cast<uint16_t>((loadImage.size() + ParagraphBytes - 1) / ParagraphBytes);
    header.stackPointer = static_cast<uint16_t>(layout.minimumParagraphs * ParagraphBytes);
    header.relocationTable = sizeof header;

    Bytes file(headerBytes, 0);
    std::memcpy(file.data(), &header, sizeof header);
    if (!layout.relocations.empty()) {
        std::memcpy(file.data() + sizeof header, layout.relocations.data(),
                    layout.relocations.size() * sizeof(format::Relocation));
    }
    file.insert(file.end(), loadImage.begin(), loadImage.end());
    return file;
}

Bytes bareExecutable(uint32_t totalBytes) {
    constexpr uint16_t HeaderParagraphs = 32;
    constexpr uint32_t HeaderBytes = HeaderParagraphs * format::ParagraphBytes;
    // Checked before the subtraction below, which is unsigned and would wrap to a huge size.
    if (totalBytes < HeaderBytes + format::TrailerBytes) throw std::invalid_argument("too short");
    // The trailer's text, then its zero bytes.
    Bytes loadImage(totalBytes - HeaderBytes, 0x90);
    uint8_t* trailer = loadImage.data() + loadImage.size() - format::TrailerBytes;
    std::memcpy(trailer, format::TrailerText, format::TrailerTextBytes);
    std::memset(trailer + format::TrailerTextBytes, 0, format::TrailerBytes - format::TrailerTextBytes);
    ExecutableLayout layout;
    layout.headerParagraphs = HeaderParagraphs;
    return executable(loadImage, layout);
}

}  // namespace testsupport
