// The read-back comparison: which sectors differ, and how they are named; and a target that
// ends before the image does.
#include "drive/transfer.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(ReadBack, NamesTheSectorsThatDiffer) {
    const std::vector<uint8_t> image(1440 * 512, 0xF6);
    std::vector<uint8_t> found = image;
    EXPECT_TRUE(drive::differingSectors(image, found).empty());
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
    const Case cases[] = {
        {{1000}, "sector 1,000"},
        {{3, 9}, "sectors 3 and 9"},
        {{1, 2, 3}, "sectors 1, 2 and 3"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, "sectors 1, 2, 3, 4, 5, 6, 7 and 8"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "sectors 1, 2, 3, 4, 5, 6, 7, 8 and 1 more"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "sectors 1, 2, 3, 4, 5, 6, 7, 8 and 2 more"},
    };
    for (const Case& c : cases) EXPECT_EQ(drive::sectorListText(c.sectors), c.text);
}

// An image file cut short after its checks (by another program): the boot sector read and the
// read-back each fail with a sentence that names the target, and nothing is compared.
TEST(ReadBack, ATargetCutShortFailsAndSaysSo) {
    const format::DiskFormat& format = format::DiskFormats[format::Format720];
    const testsupport::ScratchFolder scratch;
    const std::string path = scratch.put("target.img", testsupport::Bytes(format.imageBytes, 0xF6)).string();
    selffile::SourceImage source;
    source.format = &format;
    source.bytes.assign(format.imageBytes, 0xF6);
    const host::Result<drive::Target> target = drive::Target::open(path, drive::Access::Read);
    ASSERT_TRUE(target) << target.error().message;
    const host::Status fits = target->fits(source);
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_TRUE(target->readBootSector());

    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    const host::Result<fat::BootSector> boot = target->readBootSector();
    ASSERT_FALSE(boot);
    EXPECT_EQ(boot.error().message, "cannot read the boot sector of '" + path + "': the target ended early");
    const drive::Comparison comparison = drive::compareWithTarget(*target, source, "reading");
    EXPECT_EQ(comparison.read.end, drive::TransferEnd::Failed);
    EXPECT_EQ(comparison.read.error, "cannot read back '" + path + "': Input/output error");
    EXPECT_TRUE(comparison.differing.empty());
}

} // namespace
