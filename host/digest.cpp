#include "host/digest.h"

#include <nettle/sha2.h>
#include <zlib.h>

#include <cstdio>

namespace host {

std::string sha256Text(const uint8_t* bytes, size_t count) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, count, bytes);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string text;
    for (uint8_t byte : digest) {
        // Two digits and the terminating zero; %02x keeps a leading zero, so 0Ah adds "0a".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string crc32Text(const uint8_t* bytes, size_t count) {
    // The starting value, 0, which is also the result for no bytes: "00000000".
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes the length as a 32-bit count; images are far smaller, but feed it in parts.
    constexpr size_t PartBytes = 1u << 30;
    for (size_t offset = 0; offset < count; offset += PartBytes) {
        const size_t part = count - offset < PartBytes ? count - offset : PartBytes;
        // Each part continues from the CRC so far, so the split does not change the result.
        crc = crc32(crc, bytes + offset, static_cast<uInt>(part));
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

std::string digestLines(const uint8_t* bytes, size_t count) {
    return "  SHA-256  " + sha256Text(bytes, count) + "\n  CRC-32   " + crc32Text(bytes, count) + "\n";
}

}  // namespace host
