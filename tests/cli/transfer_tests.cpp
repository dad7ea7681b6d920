// The read-back comparison: which sectors differ, and how they are named.
#include "drive/transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ReadBack, NamesTheSectorsThatDiffer) {
    const std::vector<uint8_t> image(1440 * 512, 0xF6);
    std::vector<uint8_t> found = image;
    EXPECT_TRUE(drive::differingSectors(image, found).empty());
    // Offsets 0 and 511 are the first and last byte of sector 0, which must be named once; 512,017
    // lies in sector 1000, and the last byte of the image in sector 1439.
    for (size_t offset : {size_t{0}, size_t{511}, size_t{512 * 1000 + 17}, image.size() - 1}) {
        found[offset] ^= 1;
    }
    EXPECT_EQ(drive::differingSectors(image, found), (std::vector<uint32_t>{0, 1000, 1439}));
}

TEST(ReadBack, ListsTheFirstEightSectors) {
    struct Case {
        std::vector<uint32_t> sectors;
        const char* text;
    };
    // Eight sectors are still listed in full; of ten, the first eight are named and the other two
    // only counted. Numbers from 1,000 on get a separator.
    const Case cases[] = {
        {{1000}, "sector 1,000"},
        {{3, 9}, "sectors 3 and 9"},
        {{1, 2, 3}, "sectors 1, 2 and 3"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, "sectors 1, 2, 3, 4, 5, 6, 7 and 8"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "sectors 1, 2, 3, 4, 5, 6, 7, 8 and 2 more"},
    };
    for (const Case& c : cases) EXPECT_EQ(drive::sectorListText(c.sectors), c.text);
}

} // namespace
