// Which memory above 1 MB the test may use: from the BIOS's map of the address space (INT 15h
// E820h, or a map made from E801h or 88h), every range that the map calls usable RAM and no entry
// calls anything else, from 1 MB on. Ranges above 4 GB are named, not tested: real mode reaches
// only the first 4 GB. The plan counts in kilobytes: a usable range is narrowed to whole
// kilobytes, any other widened, so that nothing the map reserves is ever tested.
#pragma once

#include <stdint.h>

namespace memory {

// One entry of the map, as E820h gives it.
struct MapEntry {
    uint64_t base;
    uint64_t length;
    uint32_t type;  // 1 usable RAM; 2 reserved, 3 and 4 ACPI, 5 bad memory, ...
};
constexpr uint32_t UsableRam = 1;

// [first, end) in kilobytes.
struct Span {
    uint32_t first;
    uint32_t end;
};

constexpr uint32_t OneMegabyteInKilobytes = 1024;
constexpr uint32_t FourGigabytesInKilobytes = uint32_t(4) << 20;

// Filled whole by planAboveOneMegabyte. No member has an initialiser of its own: the real-mode
// program runs no constructors (its linker script refuses a global that needs one).
struct Plan {
    static constexpr uint8_t MaximumSpans = 16;
    Span tested[MaximumSpans];  // from 1 MB up to 4 GB
    uint8_t testedCount;
    Span aboveFourGigabytes[MaximumSpans];
    uint8_t aboveCount;
    bool cut;  // more ranges than the plan holds: the rest is left out
};

// The plan for `count` entries of a map, in any order, overlapping or not, into `plan`.
void planAboveOneMegabyte(const MapEntry* entries, uint8_t count, Plan& plan);

}  // namespace memory
