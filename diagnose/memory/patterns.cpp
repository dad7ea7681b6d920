#include "diagnose/memory/patterns.h"

#include "diagnose/memory/access.h"

namespace memory {
namespace {

// Work areas that need no initial value: the real-mode linker script leaves them out of the
// program's file (.noinit), beyond its stack.
// The double words of the chunk under test that failed, one bit each.
[[gnu::section(".noinit.failed")]] uint8_t failedInChunk[ChunkDwords / 8];
// The block that testRunKeepingContents saves while it tests it; after the blocks, the cells of
// the check across them.
struct Cell {
    uint32_t address, kept;  // and what it held before
    bool failed;
};
union WorkArea {
    uint32_t saved[BlockDwords];
    Cell cells[32];
};
[[gnu::section(".noinit.saved")]] WorkArea work;

// The test that runs: where its failures go, how they are counted, and its progress.
// The march's failures over a whole run are counted once per cell, and not at all for a cell that
// does not hold a value even on its own: the solid patterns counted that one already. They count
// only where nothing failed before the march in the run (an earlier failure was counted; the cells
// behind it are not known any more), and the first cells counted are remembered, so that one that
// fails several elements counts once. In a chunk's own checks and in a block's march, a failed
// cell is marked with the chunk's others instead, and counted with them.
constexpr uint8_t MarchRemembered = 16;
struct Test {
    Faults* faults;
    Step step;  // none in a block's march
    uint32_t done, total;
    uint32_t first, dwords, passed;  // the run that the march goes over, and its double words passed
    uint32_t chunk, size;            // the chunk under test, where a failure is marked
    bool marking;
    bool counting;
    uint8_t marchStep;  // the march's element and background (see march)
    bool downwards;     // the chunks of a pass over the run taken from its top
    uint8_t countedCount;
    uint32_t counted[MarchRemembered];
};
[[gnu::section(".noinit.test")]] Test test;

// None of the chunk under test's double words failed yet.
void clearMarks() {
    for (uint8_t& bits : failedInChunk) bits = 0;
}

[[gnu::noinline]] void start(Faults& faults, Step step, uint32_t total) {
    test.faults = &faults;
    test.step = step;
    test.done = 0;
    test.total = total;
}

// The work done grows by `units`; false when the step stops the test.
bool advance(uint32_t units) { return !test.step || test.step(test.done += units, test.total); }

// The first failure is kept; a failure always has a value read that differs from the one written.
void note(uint32_t address, uint32_t written, uint32_t read) {
    Faults& faults = *test.faults;
    if (faults.written != faults.read) return;
    faults.address = address;
    faults.written = written;
    faults.read = read;
}

// A failed double word of the chunk under test, counted the first time only.
void mark(uint32_t index) {
    uint8_t& bits = failedInChunk[index / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
    if (bits & bit) return;
    bits |= bit;
    ++test.faults->count;
}

}  // namespace
}  // namespace memory

extern "C" void memoryFailed(uint32_t address, uint32_t expected, uint32_t read) {
    using memory::test;
    memory::note(address, expected, read);
    if (test.marking) return memory::mark((address - test.chunk) / 4);
    if (!test.counting) return;
    for (uint8_t i = 0; i < test.countedCount; ++i) {
        if (test.counted[i] == address) return;
    }
    ++test.faults->count;
    if (test.countedCount < memory::MarchRemembered) test.counted[test.countedCount++] = address;
}

namespace memory {
namespace {

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The march's backgrounds: each B, then ~B.
constexpr uint32_t Backgrounds[] = {0x00000000, 0x55555555};

// Moving inversions (March C-) over double words, for each background B:
//   write B; upwards: read B, write ~B; upwards: read ~B, write B; downwards: read B, write ~B;
//   downwards: read ~B, write B; read B.
// Each element runs over the whole run in its order (a chunk at a time), so that a write to one
// cell that changes another, or a cell that misses one of its transitions, shows at the victim
// however far apart the two lie in the run. A cell that fails is noted and set as the element
// leaves its cells. The progress counts each pass over a chunk as one unit: a write or a read
// is one, an element of both two (ten for each background). False when the step stopped it.
constexpr uint32_t MarchPasses = 10;
constexpr uint8_t MarchElements = 6;

// A pass over the chunk under test: the units of progress it makes.
using Pass = uint8_t (*)();

// `pass` over each chunk of the run (test.first, test.dwords) in turn, upwards, or downwards from
// the run's top; false when the step stopped the test.
[[gnu::noinline]] bool overRun(Pass pass) {
    for (test.passed = 0; test.passed < test.dwords;) {
        const uint32_t size = test.size = smaller(test.dwords - test.passed, ChunkDwords);
        // Downwards, the chunk below those passed.
        test.chunk = test.first + 4 * (test.downwards ? test.dwords - test.passed - size : test.passed);
        test.passed += size;
        if (!advance(pass())) return false;
    }
    return true;
}

// The march's steps: each element for the first background, then for the second.
bool downwards(uint8_t element) { return element == 3 || element == 4; }

uint8_t marchPass() {
    const uint8_t element = test.marchStep % MarchElements;
    const uint32_t background = test.marchStep < MarchElements ? Backgrounds[0] : Backgrounds[1];
    const uint32_t expected = element == 2 || element == 4 ? ~background : background;
    if (element == 0) {
        memoryFill(test.chunk, test.size, expected);
    } else if (element == 5) {
        memoryCheck(test.chunk, test.size, expected);
    } else if (downwards(element)) {
        memoryMarchDown(test.chunk, test.size, expected);
    } else {
        memoryMarchUp(test.chunk, test.size, expected);
    }
    return element % 5 ? 2 : 1;
}

// The march over the run test.first, test.dwords.
bool march() {
    for (test.marchStep = 0; test.marchStep < 2 * MarchElements; ++test.marchStep) {
        test.downwards = downwards(test.marchStep % MarchElements);
        if (!overRun(marchPass)) return false;
    }
    return true;
}

// A solid pattern over the chunk under test, written and read back.
[[gnu::noinline]] void solid(uint32_t pattern) {
    memoryFill(test.chunk, test.size, pattern);
    memoryCheck(test.chunk, test.size, pattern);
}

// The chunk under test, whose own addresses were written before: the addresses checked, then
// each stuck-bit pattern written and read back; its failed double words marked, each counted
// once (until clearMarks).
void testChunk() {
    test.marking = true;
    memoryCheckOwnAddress(test.chunk, test.size);
    solid(0x00000000);
    solid(0xFFFFFFFF);
    solid(0x55555555);
    solid(0xAAAAAAAA);
}

uint8_t fillOwnAddresses() {
    memoryFillOwnAddress(test.chunk, test.size);
    return 1;
}

uint8_t checkChunk() {
    testChunk();
    clearMarks();
    return 9;
}

// The address lines across a run, which the blocks alone do not reach: the run's first double
// word and each one a power of two above it hold their own address; then each in turn is changed,
// and all the others must keep theirs. What the cells held is put back.
constexpr uint8_t MaximumCells = sizeof(WorkArea::cells) / sizeof(Cell);

bool holdsAlone(uint32_t address) {
    memoryWrite(address, address);
    if (memoryRead(address) != address) return false;
    memoryWrite(address, ~address);
    return memoryRead(address) == ~address;
}

// Every cell but `changed` (none: nullptr) must hold its own address.
void othersHold(const Cell* changed, Cell* end) {
    for (Cell* cell = work.cells; cell < end; ++cell) {
        if (cell == changed) continue;
        const uint32_t read = memoryRead(cell->address);
        if (read == cell->address) continue;
        memoryFailed(cell->address, cell->address, read);  // noted only
        cell->failed = true;
    }
}

void checkAddressLinesAcross(uint32_t first, uint32_t dwords) {
    test.marking = test.counting = false;
    Cell* const cells = work.cells;
    Cell* end = cells;
    (end++)->address = first;
    for (uint32_t distance = 1; distance < dwords && end < cells + MaximumCells; distance *= 2) {
        (end++)->address = first + 4 * distance;
    }
    for (Cell* cell = cells; cell < end; ++cell) {
        cell->kept = memoryRead(cell->address);
        cell->failed = false;
    }
    for (Cell* cell = cells; cell < end; ++cell) memoryWrite(cell->address, cell->address);
    // First with nothing changed: every cell must hold its own address to begin with.
    othersHold(nullptr, end);
    for (Cell* changed = cells; changed < end; ++changed) {
        memoryWrite(changed->address, ~changed->address);
        othersHold(changed, end);
        memoryWrite(changed->address, changed->address);
    }
    // A cell that does not even hold a value on its own has a fault of its own, which its block
    // counted already; the others failed for their address alone.
    for (Cell* cell = cells; cell < end; ++cell) {
        if (cell->failed && holdsAlone(cell->address)) ++test.faults->count;
    }
    for (Cell* cell = end; cell-- > cells;) memoryWrite(cell->address, cell->kept);
}

}  // namespace

bool testRun(uint32_t first, uint32_t dwords, Faults& faults, Step step) {
    const uint32_t chunks = (dwords + ChunkDwords - 1) / ChunkDwords;
    // The work, counted in chunks: each chunk's own addresses, then its check and four patterns
    // of a write and a read each; the march then passes over the whole run MarchPasses times per
    // background.
    start(faults, step, chunks * (1 + 9 + 2 * MarchPasses));
    test.downwards = false;
    test.first = first;
    test.dwords = dwords;
    // The data lines at the run's first double word, which counts with its first chunk.
    clearMarks();
    test.chunk = first;
    test.marking = true;
    if (dwords) memoryCheckDataLines(first);
    if (!overRun(fillOwnAddresses) || !overRun(checkChunk)) return false;
    test.marking = false;
    test.counting = faults.count == 0;
    test.countedCount = 0;
    return march();
}

bool testRunKeepingContents(uint32_t first, uint32_t dwords, Faults& faults, Step step) {
    start(faults, step, (dwords + BlockDwords - 1) / BlockDwords + 1);
    clearMarks();
    test.marking = true;
    for (uint32_t offset = 0; offset < dwords; offset += BlockDwords) {
        const uint32_t size = smaller(dwords - offset, BlockDwords);
        const uint32_t address = first + 4 * offset;
        const uint32_t flags = memoryHoldInterrupts();
        memorySave(address, size, work.saved);
        test.chunk = address;
        test.size = size;
        memoryCheckDataLines(address);
        memoryFillOwnAddress(address, size);
        testChunk();
        // The march (moving inversions) within the block, marked with its other failures, and
        // without steps.
        test.step = nullptr;
        test.first = address;
        test.dwords = size;
        march();
        test.step = step;
        clearMarks();
        memoryRestore(address, size, work.saved);
        memoryReleaseInterrupts(flags);
        if (!advance(1)) return false;
    }
    if (dwords) {
        const uint32_t flags = memoryHoldInterrupts();
        checkAddressLinesAcross(first, dwords);
        memoryReleaseInterrupts(flags);
    }
    return advance(1);
}

}  // namespace memory
