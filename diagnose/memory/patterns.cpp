#include "diagnose/memory/patterns.h"

#include "diagnose/memory/access.h"

namespace memory {
namespace {

// Work areas that need no initial value: the real-mode linker script leaves them out of the
// program's file (.noinit), beyond its stack.
// The double words of the chunk under test that failed, one bit each.
[[gnu::section(".noinit.failed")]] uint8_t failedInChunk[ChunkDwords / 8];
// The block that testRunKeepingContents saves while it tests it.
[[gnu::section(".noinit.saved")]] uint32_t saved[BlockDwords];

// The first failure is kept; a failure always has a value read that differs from the one written.
void note(Faults& faults, uint32_t address, uint32_t written, uint32_t read) {
    if (faults.written != faults.read) return;
    faults.address = address;
    faults.written = written;
    faults.read = read;
}

void mark(uint32_t index) { failedInChunk[index / 8] |= static_cast<uint8_t>(1u << (index % 8)); }

uint32_t markedCount(uint32_t dwords) {
    uint32_t count = 0;
    for (uint32_t byte = 0; byte < (dwords + 7) / 8; ++byte) {
        for (uint8_t bits = failedInChunk[byte]; bits; bits &= bits - 1) ++count;
    }
    return count;
}

// Every double word of the chunk that does not hold `value` (or, for OwnAddress, its own
// address), noted and marked.
constexpr bool OwnAddress = true;

void check(uint32_t first, uint32_t dwords, bool ownAddress, uint32_t value, Faults& faults) {
    for (uint32_t index = 0; index < dwords; ++index) {
        const uint32_t address = first + 4 * index;
        index += ownAddress ? memoryFindNotOwnAddress(address, dwords - index)
                            : memoryFindOther(address, dwords - index, value);
        if (index == dwords) break;
        const uint32_t failed = first + 4 * index;
        note(faults, failed, ownAddress ? failed : value, memoryRead(failed));
        mark(index);
    }
}

// Walking ones and walking zeros in one double word: each data line alone at one, then alone at
// zero, so that two lines shorted together read back as each other. True when all held.
bool dataLinesHold(uint32_t address, Faults& faults) {
    bool held = true;
    for (uint8_t line = 0; line < 64; ++line) {
        const uint32_t one = uint32_t(1) << (line % 32);
        const uint32_t value = line < 32 ? one : ~one;
        memoryWrite(address, value);
        const uint32_t read = memoryRead(address);
        if (read != value) {
            note(faults, address, value, read);
            held = false;
        }
    }
    return held;
}

constexpr uint32_t StuckPatterns[] = {0x00000000, 0xFFFFFFFF, 0x55555555, 0xAAAAAAAA};

bool marchRun(uint32_t first, uint32_t dwords, bool inBlock, Faults& faults, Step step, uint32_t& done, uint32_t total);

// One chunk whose own addresses were written before: the addresses checked, then each stuck-bit
// pattern written and read back, and in a block the march (moving inversions) as well; the
// chunk's failed double words counted once each.
void testChunk(uint32_t first, uint32_t dwords, bool firstFailed, bool inBlock, Faults& faults) {
    for (uint8_t& bits : failedInChunk) bits = 0;
    if (firstFailed) mark(0);
    check(first, dwords, OwnAddress, 0, faults);
    for (const uint32_t pattern : StuckPatterns) {
        memoryFill(first, dwords, pattern);
        check(first, dwords, !OwnAddress, pattern, faults);
    }
    uint32_t marched = 0;
    if (inBlock) marchRun(first, dwords, true, faults, nullptr, marched, 0);
    faults.count += markedCount(dwords);
}

// The address lines across a run, which the blocks alone do not reach: the run's first double
// word and each one a power of two above it hold their own address; then each in turn is changed,
// and all the others must keep theirs. What the cells held is put back.
constexpr uint8_t MaximumCells = 32;

bool holdsAlone(uint32_t address) {
    memoryWrite(address, address);
    if (memoryRead(address) != address) return false;
    memoryWrite(address, ~address);
    return memoryRead(address) == ~address;
}

void checkAddressLinesAcross(uint32_t first, uint32_t dwords, Faults& faults) {
    uint32_t cells[MaximumCells], kept[MaximumCells];
    bool failed[MaximumCells] = {};
    uint8_t count = 0;
    cells[count++] = first;
    for (uint32_t distance = 1; distance < dwords && count < MaximumCells; distance *= 2) {
        cells[count++] = first + 4 * distance;
    }
    for (uint8_t i = 0; i < count; ++i) kept[i] = memoryRead(cells[i]);
    for (uint8_t i = 0; i < count; ++i) memoryWrite(cells[i], cells[i]);
    // Round 0 changes nothing: every cell must hold its own address to begin with.
    for (uint8_t round = 0; round <= count; ++round) {
        const uint8_t changed = round - 1;
        if (round) memoryWrite(cells[changed], ~cells[changed]);
        for (uint8_t i = 0; i < count; ++i) {
            if (round && i == changed) continue;
            const uint32_t read = memoryRead(cells[i]);
            if (read == cells[i]) continue;
            note(faults, cells[i], cells[i], read);
            failed[i] = true;
        }
        if (round) memoryWrite(cells[changed], cells[changed]);
    }
    // A cell that does not even hold a value on its own has a fault of its own, which its block
    // counted already; the others failed for their address alone.
    for (uint8_t i = 0; i < count; ++i) {
        if (failed[i] && holdsAlone(cells[i])) ++faults.count;
    }
    for (uint8_t i = count; i-- > 0;) memoryWrite(cells[i], kept[i]);
}

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Moving inversions (March C-) over double words, for each background B:
//   write B; upwards: read B, write ~B; upwards: read ~B, write B; downwards: read B, write ~B;
//   downwards: read ~B, write B; read B.
// Each element runs over the whole run in its order (a chunk at a time), so that a write to one
// cell that changes another, or a cell that misses one of its transitions, shows at the victim
// however far apart the two lie in the run.
constexpr uint32_t MarchBackgrounds[] = {0x00000000, 0x55555555};
// The passes over the run for each background: the write, four elements of a read and a write,
// and the last read: the progress counts each pass over a chunk as one unit.
constexpr uint32_t MarchPasses = 10;

// The march's failures are counted once per cell, and not at all for a cell that does not hold a
// value even on its own: the solid patterns counted that one already. The first cells counted
// are remembered, so that one that fails several elements counts once.
// In a block (one chunk at most), a failed cell is marked with the block's others, and counted
// with them. Over a whole run, a march's failures count only where nothing failed before it in the
// run (an earlier failure was counted; the cells behind it are not known any more), and once per
// cell: the first cells counted are remembered.
constexpr uint8_t MarchRemembered = 16;
struct March {
    uint32_t first, dwords;
    Faults* faults;
    bool inBlock;
    bool counting;
    uint8_t countedCount;
    uint32_t counted[MarchRemembered];
};

void marchFailure(March& march, uint32_t address, uint32_t expected) {
    note(*march.faults, address, expected, memoryRead(address));
    if (march.inBlock) {
        mark((address - march.first) / 4);
        return;
    }
    if (!march.counting) return;
    for (uint8_t i = 0; i < march.countedCount; ++i) {
        if (march.counted[i] == address) return;
    }
    ++march.faults->count;
    if (march.countedCount < MarchRemembered) march.counted[march.countedCount++] = address;
}

// The march's elements for a background B: 0 writes B; 1 to 4 read and invert (upwards B, then
// ~B; downwards B, then ~B); 5 reads B. Each over the whole run, a chunk at a time; a cell that
// fails is noted and set as the element leaves its cells. False when `step` stopped it.
constexpr uint8_t MarchElements = 6;

[[gnu::noinline]] bool marchElement(March& march, uint8_t element, uint32_t background, Step step, uint32_t& done,
                                    uint32_t total) {
    const bool downwards = element == 3 || element == 4;
    const uint32_t expected = element == 2 || element == 4 ? ~background : background;
    for (uint32_t passed = 0; passed < march.dwords;) {
        const uint32_t size = smaller(march.dwords - passed, ChunkDwords);
        // Downwards, the chunks from the run's top: the one below those passed.
        const uint32_t chunk = march.first + 4 * (downwards ? march.dwords - passed - size : passed);
        if (element == 0) memoryFill(chunk, size, background);
        for (uint32_t inChunk = 0; element && inChunk < size; ++inChunk) {
            const uint32_t rest = size - inChunk;
            inChunk += element == 5 ? memoryFindOther(chunk + 4 * inChunk, rest, expected)
                       : downwards  ? memoryMarchDown(chunk, rest, expected)
                                    : memoryMarchUp(chunk + 4 * inChunk, rest, expected);
            if (inChunk == size) break;
            const uint32_t failed = chunk + 4 * (downwards ? size - 1 - inChunk : inChunk);
            marchFailure(march, failed, expected);
            if (element != 5) memoryWrite(failed, ~expected);
        }
        passed += size;
        // A write or a read is one unit of the progress, an element of both two.
        if (step && !step(done += element % 5 ? 2 : 1, total)) return false;
    }
    return true;
}

// The whole march over [first, first + 4 * dwords), `step` (if any) after each chunk of each
// element. What the run held is lost.
bool marchRun(uint32_t first, uint32_t dwords, bool inBlock, Faults& faults, Step step, uint32_t& done,
              uint32_t total) {
    March march{first, dwords, &faults, inBlock, faults.count == 0, 0, {}};
    for (const uint32_t background : MarchBackgrounds) {
        for (uint8_t element = 0; element < MarchElements; ++element) {
            if (!marchElement(march, element, background, step, done, total)) return false;
        }
    }
    return true;
}

}  // namespace

bool testRun(uint32_t first, uint32_t dwords, Faults& faults, Step step) {
    const uint32_t chunks = (dwords + ChunkDwords - 1) / ChunkDwords;
    // The work, counted in chunks: each chunk's own addresses, then its check and four patterns
    // of a write and a read each.
    // The march then passes over the whole run MarchPasses times per background.
    const uint32_t total = chunks * (1 + 9 + 2 * MarchPasses);
    uint32_t done = 0;
    const bool firstFailed = dwords && !dataLinesHold(first, faults);
    for (uint32_t offset = 0; offset < dwords; offset += ChunkDwords) {
        memoryFillOwnAddress(first + 4 * offset, smaller(dwords - offset, ChunkDwords));
        if (!step(done += 1, total)) return false;
    }
    for (uint32_t offset = 0; offset < dwords; offset += ChunkDwords) {
        testChunk(first + 4 * offset, smaller(dwords - offset, ChunkDwords), firstFailed && offset == 0, false, faults);
        if (!step(done += 9, total)) return false;
    }
    return marchRun(first, dwords, false, faults, step, done, total);
}

bool testRunKeepingContents(uint32_t first, uint32_t dwords, Faults& faults, Step step) {
    const uint32_t blocks = (dwords + BlockDwords - 1) / BlockDwords;
    for (uint32_t block = 0; block < blocks; ++block) {
        const uint32_t offset = block * BlockDwords;
        const uint32_t size = smaller(dwords - offset, BlockDwords);
        const uint32_t address = first + 4 * offset;
        const uint32_t flags = memoryHoldInterrupts();
        memorySave(address, size, saved);
        const bool firstFailed = !dataLinesHold(address, faults);
        memoryFillOwnAddress(address, size);
        testChunk(address, size, firstFailed, true, faults);
        memoryRestore(address, size, saved);
        memoryReleaseInterrupts(flags);
        if (!step(block + 1, blocks + 1)) return false;
    }
    if (dwords) {
        const uint32_t flags = memoryHoldInterrupts();
        checkAddressLinesAcross(first, dwords, faults);
        memoryReleaseInterrupts(flags);
    }
    return step(blocks + 1, blocks + 1);
}

}  // namespace memory
