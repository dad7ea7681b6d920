// The memory-control-block chain: first fit, splitting, joining, and DOS's error codes.
#include "format/memory_control_block.h"
#include "machine/dos_errors.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using machine::AllocationResult;
using machine::MemoryBlock;
using machine::MemoryChain;

constexpr uint16_t First = 0x1000;  // the first control block
constexpr uint16_t End = 0x2000;    // 4095 paragraphs behind it
// Any value but 0 would do: owner 0 marks a free block.
constexpr uint16_t Owner = 0x0BAD;

// Each test starts with a chain that reset() has laid out as one free block. The chain works on
// the bytes in `memory`, which is declared first so that it exists before the chain and outlives
// it.
class MemoryChainTest : public ::testing::Test {
protected:
    void SetUp() override { chain.reset(); }

    machine::Memory memory;
    MemoryChain chain{memory, First, End};
};

TEST_F(MemoryChainTest, StartsAsOneFreeBlockAndSplitsOnFirstFit) {
    ASSERT_EQ(chain.blocks().size(), 1u);
    // 0x2000 - 0x1000 - 1 = 4,095 paragraphs: one goes to the control block itself.
    EXPECT_EQ(chain.largestFree(), End - First - 1);

    const AllocationResult a = chain.allocate(0x100, Owner);
    const AllocationResult b = chain.allocate(0x200, Owner);
    ASSERT_FALSE(a.failed);
    ASSERT_FALSE(b.failed);
    // The segment returned is that of the usable memory, one paragraph behind its control block.
    EXPECT_EQ(a.segment, First + 1);
    EXPECT_EQ(b.segment, First + 1 + 0x100 + 1);  // right behind a and b's control block

    const std::vector<MemoryBlock> blocks = chain.blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].owner, 0);
    EXPECT_TRUE(blocks[2].last);
    // Each allocation costs its size and one control block: 4,095 - 257 - 513 = 3,325 paragraphs
    // are left.
    EXPECT_EQ(blocks[2].paragraphs, End - First - 1 - 0x100 - 1 - 0x200 - 1);
    // The control block itself: 'M', owner, size.
    using format::MemoryControlBlock;
    EXPECT_EQ(memory.byte(First, offsetof(MemoryControlBlock, kind)), 'M');
    EXPECT_EQ(memory.word(First, offsetof(MemoryControlBlock, owner)), Owner);
    EXPECT_EQ(memory.word(First, offsetof(MemoryControlBlock, paragraphs)), 0x100);
}

TEST_F(MemoryChainTest, AllocationThatDoesNotFitGivesError8AndTheLargestBlock) {
    const uint16_t all = chain.largestFree();
    const AllocationResult tooMuch = chain.allocate(uint16_t(all + 1), Owner);
    EXPECT_TRUE(tooMuch.failed);
    EXPECT_EQ(tooMuch.error, machine::code(machine::DosError::InsufficientMemory));
    EXPECT_EQ(tooMuch.largest, all);

    // This takes the only free block whole, so even one paragraph is refused afterwards and the
    // largest block is 0.
    ASSERT_FALSE(chain.allocateLargest(Owner).failed);
    const AllocationResult none = chain.allocate(1, Owner);
    EXPECT_TRUE(none.failed);
    EXPECT_EQ(none.largest, 0);
}

TEST_F(MemoryChainTest, ResizeShrinksGrowsAndReportsTheMostItCouldGive) {
    const AllocationResult block = chain.allocateLargest(Owner);
    ASSERT_FALSE(block.failed);

    ASSERT_FALSE(chain.resize(block.segment, 0x80).failed);
    EXPECT_EQ(chain.blocks().size(), 2u);
    // The freed tail needs a control block of its own: 4,095 - 128 - 1 = 3,966.
    EXPECT_EQ(chain.largestFree(), End - First - 1 - 0x80 - 1);

    // Growing takes in the free block behind, control block included.
    ASSERT_FALSE(chain.resize(block.segment, 0x90).failed);
    EXPECT_EQ(chain.blocks()[0].paragraphs, 0x90);

    const AllocationResult tooMuch = chain.resize(block.segment, 0xFFFF);
    EXPECT_TRUE(tooMuch.failed);
    EXPECT_EQ(tooMuch.error, machine::code(machine::DosError::InsufficientMemory));
    // The most it could have is its own 0x90 paragraphs, the next control block and the 0xF6E free
    // ones behind that: 0xFFF together.
    EXPECT_EQ(tooMuch.largest, End - First - 1);
    EXPECT_EQ(chain.blocks()[0].paragraphs, 0x90) << "a failed resize changes nothing";
}

TEST_F(MemoryChainTest, RefusesBlocksOutsideTheChainAndABrokenChain) {
    const AllocationResult block = chain.allocate(0x10, Owner);
    ASSERT_FALSE(block.failed);
    // One paragraph further lies inside the block, but no control block stands right before it, so
    // it is not the address of a block.
    EXPECT_EQ(chain.resize(uint16_t(block.segment + 1), 4).error,
              machine::code(machine::DosError::InvalidMemoryBlockAddress));

    // Spoils the kind letter of the first control block. Both calls must notice this before they
    // trust the sizes in the chain, even though the block being resized was valid until now.
    memory.setByte(First, 0, 'X');
    EXPECT_EQ(chain.allocate(1, Owner).error, machine::code(machine::DosError::MemoryControlBlocksDestroyed));
    EXPECT_EQ(chain.resize(block.segment, 4).error, machine::code(machine::DosError::MemoryControlBlocksDestroyed));
}

// As DOS does for an EXE that asks for all memory: the program's block is the largest free one,
// so an allocation fails until the program shrinks it.
TEST(ProgramMemory, AProgramThatDoesNotShrinkCannotAllocate) {
    machinetest::ScratchFolder folder;
    machine::Machine dos(machinetest::quietOptions(folder));
    // The new process takes the largest free block, and here nothing remains free behind it.
    const machine::Process& process = dos.createProcess(100);
    EXPECT_EQ(dos.memoryChain().largestFree(), 0);

    const AllocationResult refused = dos.allocateMemory(576);
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.error, 8);

    // Shrinks the program's block to one paragraph more than its extent, which frees the rest for
    // the next allocation.
    ASSERT_FALSE(dos.resizeMemoryBlock(process.psp, uint16_t(process.extentParagraphs + 1)).failed);
    const AllocationResult buffer = dos.allocateMemory(576);
    ASSERT_FALSE(buffer.failed);
    // The program's block is extentParagraphs + 1 long and the buffer's control block takes one
    // more, hence + 2.
    EXPECT_EQ(buffer.segment, process.psp + process.extentParagraphs + 2);
    // The buffer directly follows the program's block and is third in the chain, so one block lies
    // ahead of the program's. Its owner is the PSP of the process that asked for it.
    EXPECT_EQ(dos.memoryChain().blocks()[2].owner, process.psp);

    const std::vector<std::string>& trace = dos.trace().lines();
    ASSERT_EQ(trace.size(), 3u);
    // rfind from position 0 that returns 0 means "starts with". Only the beginnings are compared,
    // so the segment numbers and whatever follows them stay open.
    EXPECT_EQ(trace[0].rfind("21h/48h allocate paragraphs=576 -> error=8 largest=0", 0), 0u) << trace[0];
    EXPECT_EQ(trace[1].rfind("21h/4Ah resize segment=0x", 0), 0u) << trace[1];
    EXPECT_EQ(trace[2].rfind("21h/48h allocate paragraphs=576 -> segment=0x", 0), 0u) << trace[2];
}

}  // namespace
