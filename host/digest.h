// The fingerprints of an image that a person compares with other tools' output: SHA-256 (as
// sha256sum prints it) and CRC-32 (the zlib / PNG / ZIP polynomial, as eight hex digits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

std::string sha256Text(const uint8_t* bytes, size_t count);
std::string crc32Text(const uint8_t* bytes, size_t count);

// Both, as the reports of extract, write and verify show them: "  SHA-256  ...\n  CRC-32   ...\n".
std::string digestLines(const uint8_t* bytes, size_t count);

}  // namespace host
