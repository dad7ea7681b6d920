// Small inputs for the self-file tests: a bare executable of any length ending in the trailer,
// and FAT12 diskette images of the three formats with a label and one file.
#pragma once

#include "format/self_file.h"
#include "tests/support/files.h"

#include <cstdint>

namespace fixtures {

using testsupport::Bytes;
using testsupport::readFile;
using testsupport::writeFile;

// An MZ file of `totalBytes` bytes (at least 544) whose header covers it exactly and whose last
// 32 bytes are the trailer.
Bytes bareExecutable(uint32_t totalBytes);

// A FAT12 image in the standard layout of `format`, volume label TESTDISK and one file
// HELLO.TXT of 5 bytes dated 1995-05-15 12:34:56.
Bytes diskImage(const format::DiskFormat& format);

} // namespace fixtures
