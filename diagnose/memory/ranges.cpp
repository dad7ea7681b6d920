#include "diagnose/memory/ranges.h"

namespace memory {
namespace {

constexpr uint8_t MaximumEntries = 32;

// An entry in kilobytes: usable RAM narrowed to whole kilobytes, anything else widened. Beyond
// what 32 bits of kilobytes hold (4 TB) nothing counts.
struct KilobyteEntry {
    uint32_t first;
    uint32_t end;
    bool usable;
};

KilobyteEntry inKilobytes(const MapEntry& entry) {
    constexpr uint64_t Limit = uint64_t(0xFFFFFFFF) << 10;
    const bool usable = entry.type == UsableRam;
    const uint64_t base = entry.base < Limit ? entry.base : Limit;
    const uint64_t room = Limit - base;
    const uint64_t end = base + (entry.length < room ? entry.length : room);
    const uint32_t round = usable ? 0 : 1023;
    return KilobyteEntry{static_cast<uint32_t>((base + 1023 - round) >> 10), static_cast<uint32_t>((end + round) >> 10),
                         usable};
}

void add(Span* spans, uint8_t& spanCount, bool& cut, uint32_t first, uint32_t end) {
    if (spanCount && spans[spanCount - 1].end == first) {
        spans[spanCount - 1].end = end;
    } else if (spanCount < Plan::MaximumSpans) {
        spans[spanCount++] = Span{first, end};
    } else {
        cut = true;
    }
}

// Work areas, in the real-mode build beyond the program's file and its stack.
[[gnu::section(".noinit.kilobytes")]] KilobyteEntry kilobytes[MaximumEntries];
// Every place where some entry begins or ends, and 1 MB and 4 GB, in order: between two of them
// the map says one thing throughout.
[[gnu::section(".noinit.points")]] uint32_t points[2 * MaximumEntries + 2];

}  // namespace

void planAboveOneMegabyte(const MapEntry* entries, uint8_t count, Plan& plan) {
    if (count > MaximumEntries) count = MaximumEntries;
    points[0] = OneMegabyteInKilobytes;
    points[1] = FourGigabytesInKilobytes;
    uint8_t pointCount = 2;
    for (uint8_t i = 0; i < count; ++i) {
        kilobytes[i] = inKilobytes(entries[i]);
        points[pointCount++] = kilobytes[i].first;
        points[pointCount++] = kilobytes[i].end;
    }
    for (uint8_t i = 1; i < pointCount; ++i) {
        for (uint8_t j = i; j && points[j - 1] > points[j]; --j) {
            const uint32_t point = points[j];
            points[j] = points[j - 1];
            points[j - 1] = point;
        }
    }

    plan = Plan{};
    for (uint8_t i = 0; i + 1 < pointCount; ++i) {
        const uint32_t first = points[i], end = points[i + 1];
        if (first == end || first < OneMegabyteInKilobytes) continue;
        // Usable where a usable entry covers it and no other entry does.
        bool usable = false, other = false;
        for (uint8_t e = 0; e < count; ++e) {
            if (kilobytes[e].first >= end || kilobytes[e].end <= first) continue;
            (kilobytes[e].usable ? usable : other) = true;
        }
        if (!usable || other) continue;
        if (first < FourGigabytesInKilobytes) {
            add(plan.tested, plan.testedCount, plan.cut, first, end);
        } else {
            add(plan.aboveFourGigabytes, plan.aboveCount, plan.cut, first, end);
        }
    }
}

}  // namespace memory
