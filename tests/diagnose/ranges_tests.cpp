// The plan of the memory test above 1 MB from the BIOS's map: every usable range from 1 MB on,
// nothing that any entry reserves, whole kilobytes, ranges above 4 GB apart.
#include <gtest/gtest.h>

#include <vector>

#include "diagnose/memory/ranges.h"

namespace diagnosetest {
namespace {

using memory::MapEntry;
using memory::Span;

constexpr uint64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;

std::vector<std::pair<uint32_t, uint32_t>> spans(const Span* list, uint8_t count) {
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (uint8_t i = 0; i < count; ++i) result.emplace_back(list[i].first, list[i].end);
    return result;
}

struct PlanCase {
    const char* name;
    std::vector<MapEntry> map;
    std::vector<std::pair<uint32_t, uint32_t>> tested, above;  // in KB
};

TEST(PlanAboveOneMegabyte, TestsUsableRamAndNothingElse) {
    const PlanCase cases[] = {
        // QEMU's BIOS with 128 MB: its own tables in the top 128 KB.
        {"a PC's map",
         {{0, 0x9FC00, 1},
          {0x9FC00, 0x400, 2},
          {0xF0000, 0x10000, 2},
          {MB, 0x7FE0000 - MB, 1},
          {0x7FE0000, 0x20000, 2},
          {0xFFFC0000, 0x40000, 2}},
         {{1024, 0x7FE0000 / KB}},
         {}},
        {"only memory below 1 MB", {{0, 0x9FC00, 1}, {0xF0000, 0x10000, 2}}, {}, {}},
        {"a range that begins below 1 MB is tested from 1 MB", {{0, 16 * MB, 1}}, {{1024, 16384}}, {}},
        {"a reserved range inside a usable one splits it",
         {{MB, 31 * MB, 1}, {8 * MB, 64 * KB, 3}},
         {{1024, 8192}, {8256, 32768}},
         {}},
        {"overlapping and unsorted usable entries make one range",
         {{8 * MB, 8 * MB, 1}, {MB, 8 * MB, 1}, {4 * MB, MB, 1}},
         {{1024, 16384}},
         {}},
        {"a usable entry that a reserved one also names is not tested", {{MB, 15 * MB, 1}, {MB, 15 * MB, 2}}, {}, {}},
        {"usable RAM narrowed, reserved widened, to whole kilobytes",
         {{MB + 0x200, 3 * MB, 1}, {2 * MB + 0x100, 0x100, 2}},
         {{1025, 2048}, {2049, 4096}},
         {}},
        {"empty entries count for nothing", {{MB, 0, 2}, {MB, 2 * MB, 1}, {2 * MB, 0, 2}}, {{1024, 3072}}, {}},
        // E801h's two figures, the hole at 15 MB between them.
        {"a map from E801h", {{MB, 14 * MB, 1}, {16 * MB, 48 * MB, 1}}, {{1024, 15360}, {16384, 65536}}, {}},
        {"RAM across 4 GB is split there, the part above named apart",
         {{MB, 3 * GB, 1},
          {0xC0000000, 0x3FFC0000, 2},
          {4 * GB - 256 * KB, 256 * KB, 2},
          {4 * GB, 2 * GB, 1},
          {3 * GB + 512 * MB, 1 * GB, 1}},
         {{1024, 3 * 1024 * 1024}},
         {{4 * 1024 * 1024, 6 * 1024 * 1024}}},
        {"a length that runs past the end of the address space",
         {{8 * GB, ~uint64_t(0), 1}},
         {},
         {{8 * 1024 * 1024, 0xFFFFFFFF}}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        memory::Plan plan;
        memory::planAboveOneMegabyte(c.map.data(), static_cast<uint8_t>(c.map.size()), plan);
        EXPECT_EQ(spans(plan.tested, plan.testedCount), c.tested);
        EXPECT_EQ(spans(plan.aboveFourGigabytes, plan.aboveCount), c.above);
        EXPECT_FALSE(plan.cut);
    }
}

// More separate ranges than the plan holds: the first ones are kept, and the plan says so.
TEST(PlanAboveOneMegabyte, SaysWhenItCannotHoldEveryRange) {
    std::vector<MapEntry> map;
    for (uint64_t i = 0; i < 20; ++i) map.push_back(MapEntry{(2 + 2 * i) * MB, MB, 1});
    memory::Plan plan;
    memory::planAboveOneMegabyte(map.data(), static_cast<uint8_t>(map.size()), plan);
    EXPECT_EQ(plan.testedCount, memory::Plan::MaximumSpans);
    EXPECT_EQ(plan.tested[0].first, 2048u);
    EXPECT_TRUE(plan.cut);
}

}  // namespace
}  // namespace diagnosetest
