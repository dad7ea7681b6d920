// The memory test's patterns over a model of memory: each classic fault is found, with the
// address where it shows first, the value written, the value read and the bits between them; a
// clean memory passes; the test that keeps what memory holds puts it all back.
#include <gtest/gtest.h>

#include <random>

#include "diagnose/memory/access.h"
#include "diagnose/memory/patterns.h"
#include "tests/diagnose/faulty_memory.h"

namespace diagnosetest {
namespace {

constexpr uint32_t Base = 0x100000;       // 1 MB
constexpr uint32_t Dwords = 0x40000 / 4;  // 256 KB: 8 chunks, 64 blocks
constexpr uint32_t StuckAt = Base + 0x1234;
// A write to the aggressor flips a bit of the victim just above it (in the same block): every
// pattern that writes upwards writes the victim after, and hides the change.
constexpr uint32_t Aggressor = Base + 0x2344, Victim = Aggressor + 4;

bool goOn(uint32_t, uint32_t) { return true; }

enum class Fault {
    None,
    StuckBit,
    ShortedDataLines,
    AliasedHalves,
    Coupling
};

struct Case {
    const char* name;
    Fault fault;
    uint32_t address, written, read;  // the first failure
    uint32_t count, countKeeping;     // failed double words: testRun, testRunKeepingContents
};

// Bit 10 of one double word stuck at 0; data lines 3 and 4 shorted (a write that drives them
// apart leaves both at 0); address line 17 dead, so that the upper 128 KB reach the lower.
void inject(FaultyMemory& memory, Fault fault) {
    switch (fault) {
    case Fault::None: break;
    case Fault::StuckBit:
        memory.stuckAddress = StuckAt;
        memory.stuckMask = 1u << 10;
        memory.stuckValue = 0;
        break;
    case Fault::ShortedDataLines: memory.shortedLines = (1u << 3) | (1u << 4); break;
    case Fault::AliasedHalves: memory.deadAddressBits = 1u << 17; break;
    case Fault::Coupling:
        memory.couplingAggressor = Aggressor;
        memory.couplingVictim = Victim;
        memory.couplingMask = 1u << 7;
        break;
    }
}

const Case Cases[] = {
    // Found by all ones: the own address there has bit 10 clear, all zeros too.
    {"a clean memory passes", Fault::None, 0, 0, 0, 0, 0},
    {"a stuck bit", Fault::StuckBit, StuckAt, 0xFFFFFFFF, 0xFFFFFBFF, 1, 1},
    // Found by the first walking one, at the run's first double word; every pattern with the two
    // bits apart fails everywhere after.
    {"two shorted data lines", Fault::ShortedDataLines, Base, 1u << 3, 0, Dwords, Dwords},
    // The lower half holds the upper half's addresses; then the lower half's patterns land in
    // the upper half too. Kept contents: the blocks are too small to see it; the check across
    // them finds the two cells of the run that reach one (its first and the one 128 KB above).
    {"an address line that aliases two halves", Fault::AliasedHalves, Base, Base, Base + 0x20000, Dwords, 2},
    // Found by the march's first element upwards: the aggressor inverted before the victim is read.
    {"a coupling between two cells", Fault::Coupling, Victim, 0, 1u << 7, 1, 1},
};

class Patterns : public testing::TestWithParam<Case> {};

TEST_P(Patterns, FindTheFaultWithItsFirstAddressAndBits) {
    const Case& c = GetParam();
    for (const bool keeping : {false, true}) {
        SCOPED_TRACE(keeping ? "testRunKeepingContents" : "testRun");
        FaultyMemory memory(Base, Dwords);
        inject(memory, c.fault);
        installed = &memory;
        memory::Faults faults;
        const bool finished = keeping ? memory::testRunKeepingContents(Base, Dwords, faults, goOn)
                                      : memory::testRun(Base, Dwords, faults, goOn);
        installed = nullptr;
        EXPECT_TRUE(finished);
        EXPECT_EQ(memory.badCalls, 0u) << "a call beyond one chunk or outside the memory";
        EXPECT_EQ(faults.count, keeping ? c.countKeeping : c.count);
        EXPECT_EQ(faults.address, c.address);
        EXPECT_EQ(faults.written, c.written);
        EXPECT_EQ(faults.read, c.read);
        EXPECT_EQ(faults.differingBits(), c.written ^ c.read);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, Patterns, testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// A coupling between cells far apart, in different chunks, the victim above: every pattern but
// the march over the whole run writes the victim after the aggressor, or checks it before.
TEST(PatternsMarch, CouplingAcrossChunks) {
    FaultyMemory memory(Base, Dwords);
    memory.couplingAggressor = Base + 0x8000 + 0x40;
    memory.couplingVictim = Base + 6 * 0x8000 + 0x100;
    memory.couplingMask = 1u << 30;
    installed = &memory;
    memory::Faults faults;
    EXPECT_TRUE(memory::testRun(Base, Dwords, faults, goOn));
    installed = nullptr;
    EXPECT_EQ(faults.count, 1u);
    EXPECT_EQ(faults.address, Base + 6 * 0x8000 + 0x100);
    EXPECT_EQ(faults.written, 0u);  // the first element upwards, on the background 0
    EXPECT_EQ(faults.differingBits(), 1u << 30);
}

// What memory held before the test that keeps it is there after it, word for word; a run that
// ends in the middle of a block is tested to its last double word.
TEST(PatternsKeepingContents, PutBackWhatMemoryHeld) {
    constexpr uint32_t Odd = 3 * memory::BlockDwords + 5;
    FaultyMemory memory(Base, Odd);
    std::mt19937 random(18);
    for (uint32_t& cell : memory.cells) cell = random();
    const std::vector<uint32_t> before = memory.cells;
    memory.stuckAddress = Base + 4 * (Odd - 1);
    memory.stuckMask = 1;
    memory.stuckValue = 1;
    memory.cells.back() &= ~1u;
    installed = &memory;
    memory::Faults faults;
    EXPECT_TRUE(memory::testRunKeepingContents(Base, Odd, faults, goOn));
    installed = nullptr;
    EXPECT_EQ(faults.count, 1u);
    EXPECT_EQ(faults.address, Base + 4 * (Odd - 1));
    EXPECT_EQ(faults.differingBits(), 1u);
    memory.cells.back() = before.back();
    EXPECT_EQ(memory.cells, before);
}

// The steps: the work done only grows, reaches the whole, and a step that says stop ends the test.
uint32_t stepsTaken, stopAfter, lastDone, lastTotal;
bool recordStep(uint32_t done, uint32_t total) {
    EXPECT_GT(done, lastDone);
    EXPECT_LE(done, total);
    lastDone = done;
    lastTotal = total;
    return ++stepsTaken != stopAfter;
}

TEST(PatternSteps, GrowToTheWholeAndStopWhenAsked) {
    struct StepCase {
        bool keeping;
        uint32_t stopAfter;  // 0: never
        bool finished;
    };
    for (const StepCase& c :
         {StepCase{false, 0, true}, StepCase{false, 3, false}, StepCase{true, 0, true}, StepCase{true, 2, false}}) {
        SCOPED_TRACE(testing::Message() << (c.keeping ? "keeping" : "testRun") << ", stop after " << c.stopAfter);
        FaultyMemory memory(Base, Dwords);
        installed = &memory;
        stepsTaken = lastDone = lastTotal = 0;
        stopAfter = c.stopAfter;
        memory::Faults faults;
        const bool finished = c.keeping ? memory::testRunKeepingContents(Base, Dwords, faults, recordStep)
                                        : memory::testRun(Base, Dwords, faults, recordStep);
        installed = nullptr;
        EXPECT_EQ(finished, c.finished);
        if (c.finished) {
            EXPECT_EQ(lastDone, lastTotal);
        } else {
            EXPECT_EQ(stepsTaken, c.stopAfter);
        }
    }
}

}  // namespace
}  // namespace diagnosetest
