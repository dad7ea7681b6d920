/*
 * Keeps the machine's memory as one zeroed host buffer and runs DOS's chain of memory control
 * blocks inside it. The chain has no list of its own: each header lies in the paragraph below its
 * block, where the running program can overwrite it. The operations that search or change the
 * chain's layout therefore walk it for damage first. Allocation joins free neighbours, picks a
 * block, splits off the rest and sets the owner; an owner of 0 means free. reset() must lay down
 * the first header before any of this works.
 */
#include "machine/memory.h"

#include "machine/dos_errors.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace machine {

using format::LastBlock;
using format::MemoryControlBlock;
using format::MiddleBlock;

namespace {
constexpr uint32_t PageBytes = 4096;
}  // namespace

// The buffer comes from aligned_alloc and must go back through free, not delete.
void Memory::Release::operator()(uint8_t* bytes) const { std::free(bytes); }

Memory::Memory() : bytes_(static_cast<uint8_t*>(std::aligned_alloc(PageBytes, SizeBytes))) {
    if (!bytes_) throw std::bad_alloc();
    // aligned_alloc leaves the contents undefined; clearing them gives each run the same start.
    std::memset(bytes_.get(), 0, SizeBytes);
}

uint8_t* Memory::span(uint32_t address, uint32_t length) {
    // Compares with the room that is left instead of adding, since address + length could wrap in
    // 32 bits. One byte before the end, a length of 2 fails; a length of 0 at the very end passes.
    if (address > SizeBytes || length > SizeBytes - address) return nullptr;
    return bytes_.get() + address;
}

// Has no range check: it relies on the buffer reaching as far as FFFF:FFFF.
uint8_t Memory::byte(Segment segment, uint16_t offset) const { return bytes_.get()[linearAddress(segment, offset)]; }

uint16_t Memory::word(Segment segment, uint16_t offset) const {
    // A word at offset FFFFh takes its high byte from offset 0 of the same segment.
    return uint16_t(byte(segment, offset) | (byte(segment, uint16_t(offset + 1)) << 8));
}

void Memory::setByte(Segment segment, uint16_t offset, uint8_t value) {
    bytes_.get()[linearAddress(segment, offset)] = value;
}

void Memory::setWord(Segment segment, uint16_t offset, uint16_t value) {
    setByte(segment, offset, uint8_t(value));
    // The cast wraps offset FFFFh to 0 of the same segment, to match word().
    setByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

// first is the segment of the first control block, end the segment just past the last block.
MemoryChain::MemoryChain(Memory& memory, Segment first, Segment end) : memory_(memory), first_(first), end_(end) {}

MemoryControlBlock& MemoryChain::header(Segment controlBlock) {
    ++visits_;
    return *reinterpret_cast<MemoryControlBlock*>(memory_.span(controlBlock, 0, sizeof(MemoryControlBlock)));
}

const MemoryControlBlock& MemoryChain::header(Segment controlBlock) const {
    // Reading counts as a visit too; workBytes() is built on this count.
    ++visits_;
    return *reinterpret_cast<const MemoryControlBlock*>(memory_.data() + linearAddress(controlBlock, 0));
}

// Makes one free block of everything, less its own header: first 0x0100 and end 0xA000 give 0x9EFF
// paragraphs.
void MemoryChain::reset() {
    MemoryControlBlock& only = header(first_);
    std::memset(&only, 0, sizeof only);
    only.kind = LastBlock;
    only.owner = 0;
    only.paragraphs = uint16_t(end_ - first_ - 1);
}

// Checks that each header has a known kind and that the last block ends exactly at end_. The
// position is kept in 32 bits, so a damaged size runs past end_ instead of wrapping back into the
// chain; each step moves at least one paragraph, so the walk ends.
bool MemoryChain::intact() const {
    for (uint32_t control = first_;;) {
        if (control >= end_) return false;
        const MemoryControlBlock& block = header(Segment(control));
        if (block.kind != MiddleBlock && block.kind != LastBlock) return false;
        const uint32_t next = control + 1 + block.paragraphs;
        if (block.kind == LastBlock) return next == end_;
        control = next;
    }
}

// Returns copies, so callers may change headers while they go through the list. A damaged chain
// gives an empty list.
std::vector<MemoryBlock> MemoryChain::blocks() const {
    std::vector<MemoryBlock> list;
    if (!intact()) return list;
    for (Segment control = first_;;) {
        const MemoryControlBlock& block = header(control);
        list.push_back({Segment(control + 1), block.paragraphs, block.owner, block.kind == LastBlock});
        if (block.kind == LastBlock) return list;
        control = Segment(control + 1 + block.paragraphs);
    }
}

// Joins neighbouring free blocks and returns false, with nothing changed, if the chain is damaged.
bool MemoryChain::coalesce() {
    if (!intact()) return false;
    for (Segment control = first_;;) {
        MemoryControlBlock& block = header(control);
        if (block.kind == LastBlock) return true;
        const Segment nextControl = Segment(control + 1 + block.paragraphs);
        MemoryControlBlock& next = header(nextControl);
        if (block.owner == 0 && next.owner == 0) {
            // The header between the two becomes usable memory: free blocks of 4, 5 and 6
            // paragraphs join to 10, then to 17.
            block.paragraphs = uint16_t(block.paragraphs + 1 + next.paragraphs);
            block.kind = next.kind;
            continue;  // the joined block may meet yet another free one
        }
        control = nextControl;
    }
}

// Changes nothing, so it can answer while free blocks are still apart: neighbours of 4 and 5
// paragraphs count as 10. A damaged or full chain gives 0.
uint16_t MemoryChain::largestFree() const {
    uint16_t largest = 0;
    // Adjacent free blocks count as one, as they will be once joined.
    uint32_t run = 0;
    bool inRun = false;
    for (const MemoryBlock& block : blocks()) {
        if (block.owner == 0) {
            run = inRun ? run + 1 + block.paragraphs : block.paragraphs;
            inRun = true;
            if (run > largest) largest = uint16_t(run > 0xFFFF ? 0xFFFF : run);
        } else {
            inRun = false;
        }
    }
    return largest;
}

// Cuts a block down and makes the rest a free block, whose header costs one paragraph: 20 cut to 8
// leaves 11, 9 cut to 8 leaves a free block of 0.
void MemoryChain::split(Segment controlBlock, uint16_t paragraphs) {
    MemoryControlBlock& block = header(controlBlock);
    if (block.paragraphs <= paragraphs) return;
    const Segment restControl = Segment(controlBlock + 1 + paragraphs);
    MemoryControlBlock& rest = header(restControl);
    std::memset(&rest, 0, sizeof rest);
    // The rest takes over the old kind and size first, because both are overwritten in the
    // shortened block below.
    rest.kind = block.kind;
    rest.owner = 0;
    rest.paragraphs = uint16_t(block.paragraphs - paragraphs - 1);
    block.kind = MiddleBlock;
    block.paragraphs = paragraphs;
}

AllocationResult MemoryChain::allocate(uint16_t paragraphs, uint16_t owner) {
    AllocationResult result;
    // Joining first lets free neighbours serve a request that neither could hold alone.
    if (!coalesce()) {
        result.failed = true;
        result.error = code(DosError::MemoryControlBlocksDestroyed);
        return result;
    }
    // The lowest block that is large enough is taken, not the best fit.
    for (const MemoryBlock& block : blocks()) {
        if (block.owner != 0 || block.paragraphs < paragraphs) continue;
        const Segment control = Segment(block.segment - 1);
        if (block.paragraphs > paragraphs) split(control, paragraphs);
        header(control).owner = owner;
        result.segment = block.segment;
        return result;
    }
    result.failed = true;
    result.error = code(DosError::InsufficientMemory);
    result.largest = largestFree();
    return result;
}

AllocationResult MemoryChain::allocateLargest(uint16_t owner) {
    if (!coalesce()) return {true, code(DosError::MemoryControlBlocksDestroyed), 0, 0};
    const uint16_t largest = largestFree();
    for (const MemoryBlock& block : blocks()) {
        // After coalesce() each free run is a single block, so one matches the largest size
        // exactly; of equals, the lowest wins. The size goes back in largest.
        if (block.owner == 0 && block.paragraphs == largest) {
            header(Segment(block.segment - 1)).owner = owner;
            return {false, 0, block.segment, largest};
        }
    }
    return {true, code(DosError::InsufficientMemory), 0, 0};
}

AllocationResult MemoryChain::resize(Segment block, uint16_t paragraphs) {
    AllocationResult result;
    result.segment = block;
    if (!intact()) return {true, code(DosError::MemoryControlBlocksDestroyed), block, 0};
    bool found = false;
    // The address must be the exact start of a block in use; a free block cannot be resized.
    for (const MemoryBlock& each : blocks()) found = found || (each.segment == block && each.owner != 0);
    if (!found) return {true, code(DosError::InvalidMemoryBlockAddress), block, 0};

    const Segment control = Segment(block - 1);
    MemoryControlBlock& own = header(control);
    if (paragraphs > own.paragraphs) {
        // Room to grow: the free blocks that directly follow, each with its control block.
        uint32_t available = own.paragraphs;
        for (Segment next = Segment(control + 1 + own.paragraphs); own.kind != LastBlock;) {
            const MemoryControlBlock& following = header(next);
            if (following.owner != 0) break;
            available += 1u + following.paragraphs;
            if (following.kind == LastBlock) break;
            next = Segment(next + 1 + following.paragraphs);
        }
        // Checked before any header changes, so a failed request leaves the block at its old size.
        // With 10 paragraphs and a free block of 5 behind it, 16 are available and 17 fails.
        if (paragraphs > available) {
            result.failed = true;
            result.error = code(DosError::InsufficientMemory);
            result.largest = uint16_t(available > 0xFFFF ? 0xFFFF : available);
            return result;
        }
        // Take in the free neighbours, then give back what is more than asked for.
        while (own.kind != LastBlock) {
            // In the same example, asking for 12 first grows the block to 16, and the split below
            // then leaves 3 free.
            MemoryControlBlock& following = header(Segment(control + 1 + own.paragraphs));
            if (following.owner != 0) break;
            own.paragraphs = uint16_t(own.paragraphs + 1 + following.paragraphs);
            own.kind = following.kind;
        }
    }
    // Serves shrinking as well, and does nothing when the size already fits. The coalesce() after
    // it joins the rest with a free block behind it.
    split(control, paragraphs);
    (void)coalesce();
    return result;
}

// Takes the segment of the block, not of its header, and checks neither the chain nor the address.
void MemoryChain::setOwner(Segment block, uint16_t owner) { header(Segment(block - 1)).owner = owner; }

}  // namespace machine
