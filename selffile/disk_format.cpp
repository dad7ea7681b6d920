#include "selffile/disk_format.h"

namespace selffile {

const format::DiskFormat* formatByFileSize(uint32_t fileBytes) {
    // The table is in the DOS program's order of testing: the largest image that fits wins,
    // whatever the executable in front of it is.
    for (const format::DiskFormat& format : format::DiskFormats) {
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
    return format::DisketteLayouts[&format - format::DiskFormats];
}

} // namespace selffile
