/*
 * Looks up diskette formats by size in the constant tables and words the sizes for messages. The
 * lookups return pointers into those tables, or nullptr without a match, so the caller has nothing
 * to free.
 */
#include "selffile/disk_format.h"

#include "host/report_text.h"

namespace selffile {

const format::DiskFormat* formatByFileSize(uint32_t fileBytes) {
    // The table is in the DOS program's order of testing: the largest image that fits wins,
    // whatever the executable in front of it is.
    for (const format::DiskFormat& format : format::DiskFormats) {
        // A file of 800,000 bytes is too short for 1,474,560 but holds 737,280, so it gets the 720
        // KB format.
        if (fileBytes >= format.imageBytes) return &format;
    }
    return nullptr;
}

const format::DiskFormat* formatByImageSize(uint64_t imageBytes) {
    for (const format::DiskFormat& format : format::DiskFormats) {
        if (format.imageBytes == imageBytes) return &format;
    }
    return nullptr;
}

const format::DisketteLayout& layoutOf(const format::DiskFormat& format) {
    // The position in DiskFormats serves as the index into DisketteLayouts, so both tables must
    // keep the same order, and `format` must be the table's own element: a copy's address gives no
    // valid index.
    return format::DisketteLayouts[&format - format::DiskFormats];
}

std::string imageSizesText() {
    std::string text;
    // Runs backwards to name the smallest first; the index is signed so that the loop can end
    // below 0.
    for (int index = format::DiskFormatCount - 1; index >= 0; --index) {
        const format::DiskFormat& diskFormat = format::DiskFormats[index];
        if (!text.empty()) text += index == 0 ? " or " : ", ";
        text += host::groupedNumber(diskFormat.imageBytes) + " (" + formatName(diskFormat) + ")";
    }
    return text;
}

const format::DisketteLayout* hostOnlyLayoutBySize(uint64_t bytes) {
    for (const format::DisketteLayout& layout : format::HostOnlyLayouts) {
        if (format::imageBytesOf(layout) == bytes) return &layout;
    }
    return nullptr;
}

std::string unknownSizeText(const std::string& quotedName, uint64_t bytes) {
    if (const format::DisketteLayout* layout = hostOnlyLayoutBySize(bytes)) {
        return quotedName + " is a " + layout->name + " diskette, a format that MERVOK knows but does not carry";
    }
    return quotedName + " has " + host::groupedNumber(bytes) + " bytes, which is no diskette: it must have " +
           imageSizesText();
}

}  // namespace selffile
