// The memory control block: the paragraph that DOS keeps in front of every block of memory. The
// DOS program reads its environment block's size from the one in front of that block; the DOS
// machine keeps its chain of them.
//
// Only fixed-width integers and constexpr data, as for every header of format/.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace format {

struct [[gnu::packed]] MemoryControlBlock {
    uint8_t kind;         // MiddleBlock or LastBlock
    uint16_t owner;       // PSP segment of the owning process; 0 for a free block
    uint16_t paragraphs;  // size of the block behind this paragraph
    uint8_t reserved[3];
    char name[8];  // the owner's program name (DOS 4.0 and later), not relied on
};
static_assert(sizeof(MemoryControlBlock) == 16, "a memory control block is one paragraph");
static_assert(offsetof(MemoryControlBlock, paragraphs) == 3, "the size word stands where DOS puts it");

constexpr uint8_t MiddleBlock = 'M';  // more blocks follow
constexpr uint8_t LastBlock = 'Z';    // the chain's last block

}  // namespace format
