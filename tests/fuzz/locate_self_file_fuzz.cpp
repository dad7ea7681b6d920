// Fuzzes locateSelfFile over environment blocks and memory-control-block sizes. The DOS layer
// here is the fuzzer's own: it holds exactly one environment block, as large as its memory
// control block says, and stops the run on any read outside that block or the control block's
// size word. After each run SelfPath must be NUL-terminated within its 128 bytes and hold the
// upper-cased bytes of the block, or be empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/memory_control_block.h"
#include "program/dos/dos.h"
#include "program/image/image.h"
#include "program/run/state.h"

namespace run {
RunState State;
}  // namespace run

namespace {

constexpr dos::Segment EnvironmentSegment = 0x1000;
uint16_t BlockParagraphs;
uint8_t Version;
std::vector<uint8_t> Block;  // exactly BlockParagraphs x 16 bytes: ASan sees any overrun

[[noreturn]] void outside(dos::Segment segment, uint16_t offset) {
    std::fprintf(stderr, "read outside the environment block: %04X:%04X (block %u paragraphs)\n", segment, offset,
                 BlockParagraphs);
    std::abort();
}

}  // namespace

namespace dos {

uint8_t versionMajor() { return Version; }

uint8_t peekByte(Segment segment, uint16_t offset) {
    if (segment != EnvironmentSegment || offset >= Block.size()) outside(segment, offset);
    return Block[offset];
}

uint16_t peekWord(Segment segment, uint16_t offset) {
    const bool sizeWord =
        segment == EnvironmentSegment - 1 && offset == offsetof(format::MemoryControlBlock, paragraphs);
    if (sizeWord) return BlockParagraphs;
    if (segment != EnvironmentSegment || uint32_t(offset) + 1 >= Block.size()) outside(segment, offset);
    return static_cast<uint16_t>(Block[offset] | Block[offset + 1] << 8);
}

}  // namespace dos

// Input: two bytes of block size in paragraphs (at most 4,352, past the 16-bit wrap at 4,096),
// one byte of DOS version, then the block's contents (the rest of the block is 0x41 'A').
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    BlockParagraphs = static_cast<uint16_t>((data[0] | data[1] << 8) % 4353);
    Version = data[2];
    Block.assign(size_t(BlockParagraphs) * 16, 0x41);
    // An empty block may have no storage at all: memcpy must not see its null pointer.
    if (!Block.empty()) std::memcpy(Block.data(), data + 3, std::min(Block.size(), size - 3));
    std::memset(&run::State, 0, sizeof run::State);
    run::State.Environment = EnvironmentSegment;

    image::locateSelfFile();

    const char* path = run::State.SelfPath;
    const void* end = std::memchr(path, 0, run::SelfPathBytes);
    if (end == nullptr) std::abort();
    const size_t length = static_cast<const char*>(end) - path;
    if (Version < 3 && length != 0) std::abort();
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(path[i]);
        if (c == 0 || (c >= 'a' && c <= 'z')) std::abort();
    }
    // What was not written stays zero.
    for (size_t i = length; i < run::SelfPathBytes; ++i) {
        if (path[i] != 0) std::abort();
    }
    return 0;
}
