// The machine's memory: 1 MiB of real-mode address space, plus the 64 KiB less 16 bytes that a
// segment near the top (FFFF:FFFF) reaches past it, and the chain of memory control blocks
// (format/memory_control_block.h) that DOS keeps in it.
#pragma once

#include "format/memory_control_block.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace machine {

using Segment = uint16_t;

constexpr uint32_t linearAddress(Segment segment, uint16_t offset) { return uint32_t(segment) * 16u + offset; }

class Memory {
public:
    // A multiple of 4 KiB, so that a CPU emulator can map it as it stands.
    static constexpr uint32_t SizeBytes = 0x110000;

    Memory();

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }

    // `length` bytes at `address`, or null when any of them lies beyond the memory.
    uint8_t* span(uint32_t address, uint32_t length);
    uint8_t* span(Segment segment, uint16_t offset, uint32_t length) {
        return span(linearAddress(segment, offset), length);
    }

    uint8_t byte(Segment segment, uint16_t offset) const;
    uint16_t word(Segment segment, uint16_t offset) const;
    void setByte(Segment segment, uint16_t offset, uint8_t value);
    void setWord(Segment segment, uint16_t offset, uint16_t value);

private:
    struct Release {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, Release> bytes_;
};

// One block of the chain as a test or the trace sees it.
struct MemoryBlock {
    Segment segment;  // the block's first paragraph (its control block is the one before)
    uint16_t paragraphs;
    uint16_t owner;
    bool last;
};

// Outcome of a chain operation: on failure `error` is the DOS error code and `largest` the largest
// size that would have succeeded.
struct [[nodiscard]] AllocationResult {
    bool failed = false;
    uint16_t error = 0;
    Segment segment = 0;
    uint16_t largest = 0;
};

// The memory-control-block chain from `first` (a control block) up to `end` (the first
// paragraph past conventional memory).
class MemoryChain {
public:
    MemoryChain(Memory& memory, Segment first, Segment end);

    // Makes the chain one free block that spans all of it.
    void reset();

    // 48h: the first free block that fits, split if larger.
    AllocationResult allocate(uint16_t paragraphs, uint16_t owner);

    // The largest free block, whole (as DOS gives it to an executable that asks for all memory).
    AllocationResult allocateLargest(uint16_t owner);

    // 4Ah: grows or shrinks the block at `block`.
    AllocationResult resize(Segment block, uint16_t paragraphs);

    void setOwner(Segment block, uint16_t owner);

    // The blocks in chain order, or an empty list when the chain is broken.
    std::vector<MemoryBlock> blocks() const;

    uint16_t largestFree() const;

    // How many times the operations so far have looked at a control block: the work of walking
    // the chain, which grows with the number of blocks in it.
    uint64_t controlBlockVisits() const { return visits_; }

private:
    format::MemoryControlBlock& header(Segment controlBlock);
    const format::MemoryControlBlock& header(Segment controlBlock) const;
    // Joins every run of adjacent free blocks; false when the chain is broken.
    bool coalesce();
    // Checks that the chain leads from `first_` to `end_`.
    bool intact() const;
    // Splits the block of control block `controlBlock` after `paragraphs`, the rest free.
    void split(Segment controlBlock, uint16_t paragraphs);

    Memory& memory_;
    Segment first_;
    Segment end_;
    mutable uint64_t visits_ = 0;
};

}  // namespace machine
