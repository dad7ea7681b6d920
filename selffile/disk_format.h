// The three diskette formats a self-file can carry (format/self_file.h), and how the DOS program
// picks one: by the whole file's size alone, the largest image that fits first.
#pragma once

#include "format/self_file.h"

#include <cstdint>

namespace selffile {

// The format the DOS program chooses for a file of `fileBytes` bytes, or nullptr when the file
// is too small to hold even the smallest image.
[[nodiscard]] const format::DiskFormat* formatByFileSize(uint32_t fileBytes);

// The format whose image is exactly `imageBytes` long, or nullptr.
[[nodiscard]] const format::DiskFormat* formatByImageSize(uint64_t imageBytes);

// How DOS formats a diskette of `format`.
const format::DisketteLayout& layoutOf(const format::DiskFormat& format);

// The format as a person names it: "3.5-inch 720 KB".
inline const char* formatName(const format::DiskFormat& format) { return layoutOf(format).name; }

} // namespace selffile
