#include "program/image/image.h"

#include "program/dos/dos.h"
#include "program/run/run.h"

namespace image {

namespace {

constexpr uint16_t McbSizeParagraphs = 3;   // word in the memory control block before a block
constexpr uint16_t PathCharactersMax = run::SelfPathBytes - 1;

} // namespace

// DOS 3.0 and later store the running program's full path behind the environment's variables:
// name=value strings, an empty string, a count word, then the path. Nothing is read outside the
// block as its memory control block measures it; whenever no whole path is found there,
// SelfPath stays empty and the plain name is opened instead.
void locateSelfFile() {
    if (dos::versionMajor() < 3) return;

    const dos::Segment environment = run::State.Environment;
    // The block's size in bytes, kept to 16 bits: 0 and 4,096 paragraphs both give no limit to
    // search within.
    const uint16_t limit = static_cast<uint16_t>(dos::peekWord(environment - 1, McbSizeParagraphs) * 16);

    // The end of the list: the first pair of NUL bytes wholly inside the block. A block that
    // begins with a single NUL followed by the count word holds no variables.
    uint32_t pathAt;  // 32 bits: a path near the end of a large block must not wrap to its start
    if (limit >= 2 && dos::peekByte(environment, 0) == 0 && dos::peekByte(environment, 1) != 0) {
        pathAt = 3;
    } else {
        uint16_t pair = 0;
        for (;; ++pair) {
            if (pair + 1 >= limit) return;
            if (dos::peekByte(environment, pair) == 0 && dos::peekByte(environment, pair + 1) == 0) break;
        }
        pathAt = uint32_t(pair) + 4;  // the count word between is skipped unread
    }

    // Measure first, so that a path whose end lies beyond the block leaves SelfPath untouched.
    uint16_t length = 0;
    for (; length < PathCharactersMax; ++length) {
        const uint32_t at = pathAt + length;
        if (at >= limit) return;
        if (dos::peekByte(environment, static_cast<uint16_t>(at)) == 0) break;
    }
    for (uint16_t i = 0; i < length; ++i) {
        uint8_t c = dos::peekByte(environment, static_cast<uint16_t>(pathAt + i));
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        run::State.SelfPath[i] = static_cast<char>(c);
    }
    run::State.SelfPath[length] = 0;
}

} // namespace image
