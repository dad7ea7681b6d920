// The three diskette formats a self-file can carry (format/self_file.h), and how the DOS program
// picks one: by the whole file's size alone, the largest image that fits first.
#pragma once

#include "format/self_file.h"

#include <cstdint>
#include <string>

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

// The carried formats' sizes, the smallest first: "368,640 (5.25-inch 360 KB), 737,280
// (3.5-inch 720 KB) or 1,474,560 (3.5-inch 1.44 MB)".
std::string imageSizesText();

// The format of a diskette of `bytes` that MERVOK knows but does not carry, or nullptr.
[[nodiscard]] const format::DisketteLayout* hostOnlyLayoutBySize(uint64_t bytes);

// "'x' is a 5.25-inch 1.2 MB diskette, a format that MERVOK knows but does not carry" for a
// size of such a format; otherwise "'x' has N bytes, which is no diskette: it must have " and
// the sizes. `quotedName` is the file's name as the message shows it.
std::string unknownSizeText(const std::string& quotedName, uint64_t bytes);

}  // namespace selffile
