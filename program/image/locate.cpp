#include "program/image/image.h"

#include "format/memory_control_block.h"
#include "program/dos/dos.h"
#include "program/run/state.h"

namespace image {

namespace {

constexpr uint16_t PathCharactersMax = run::SelfPathBytes - 1;
constexpr uint16_t BlockSizeWord = offsetof(format::MemoryControlBlock, paragraphs);

}  // namespace

// DOS 3.0 and later store the running program's full path behind the environment's variables:
// name=value strings, an empty string, a count word, then the path. Nothing is read outside the
// block as its memory control block measures it; whenever no whole path is found there,
// SelfPath stays empty and the plain name is opened instead.
void locateSelfFile() {
    if (dos::versionMajor() < 3) return;

    const dos::Segment environment = run::State.Environment;
    // The block's size in bytes, kept to 16 bits: 0 and 4,096 paragraphs both give 0, so nothing
    // is searched and SelfPath stays empty.
    const uint16_t limit = static_cast<uint16_t>(dos::peekWord(environment - 1, BlockSizeWord) * 16);

    // The end of the list: the first pair of NUL bytes wholly inside the block, found as a NUL
    // whose byte before is NUL too. A block that begins with a single NUL followed by the count
    // word holds no variables: its path starts one byte earlier than behind a pair.
    //
    // 16 bits suffice for every position: the limit is a multiple of 16, at most 0xFFF0, so the
    // path's start is at most 0xFFF2, and each later position is tested against the limit before
    // it could pass 0xFFFF.
    uint8_t previous = 1;
    uint16_t at = 0;
    for (;; ++at) {
        if (at >= limit) return;
        const uint8_t c = dos::peekByte(environment, at);
        if (previous == 0 && (c == 0 || at == 1)) {
            at += c == 0 ? 3 : 2;  // the count word between is skipped unread
            break;
        }
        previous = c;
    }
    const uint16_t pathAt = at;

    // Measure first, so that a path whose end lies beyond the block leaves SelfPath untouched.
    for (; at - pathAt != PathCharactersMax; ++at) {
        if (at >= limit) return;
        if (dos::peekByte(environment, at) == 0) break;
    }
    // SelfPath is all zero until here and written only here, once: the NUL behind the path (at
    // most 127 bytes, of 128) is already in place.
    char* stored = run::State.SelfPath;
    for (uint16_t from = pathAt; from != at; ++from) {
        uint8_t c = dos::peekByte(environment, from);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        *stored++ = static_cast<char>(c);
    }
}

}  // namespace image
