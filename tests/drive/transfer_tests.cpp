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

// A sector as a diskette user finds it, and a list of them as ranges, whole.
TEST(ReadBack, NamesSectorsByCylinderHeadAndSectorAndListsThemAsRanges) {
    const format::DiskFormat& f144 = format::DiskFormats[format::Format144];
    const format::DiskFormat& f720 = format::DiskFormats[format::Format720];
    EXPECT_EQ(drive::sectorName(f144, 100), "sector 100 (cylinder 2, head 1, sector 11)");
    EXPECT_EQ(drive::sectorName(f144, 0), "sector 0 (cylinder 0, head 0, sector 1)");
    EXPECT_EQ(drive::sectorName(f144, 2879), "sector 2879 (cylinder 79, head 1, sector 18)");
    EXPECT_EQ(drive::sectorName(f720, 100), "sector 100 (cylinder 5, head 1, sector 2)");
    struct Case {
        std::vector<uint32_t> sectors;
        const char* text;
    };
    const Case cases[] = {
        {{2000}, "sector 2000 (cylinder 55, head 1, sector 3)"},
        {{3, 9}, "sectors 3, 9"},
        {{90, 91, 92, 107, 2000}, "sectors 90-92, 107, 2000"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26},
         "sectors 1-10, 12, 14, 16, 18, 20, 22, 24, 26"},
    };
    for (const Case& c : cases) EXPECT_EQ(drive::sectorListText(f144, c.sectors), c.text);
}

// An image file cut short after its checks (by another program): the boot sector read fails with
// a sentence that names the target; the read-back reads on, every sector past the end unreadable.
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
    EXPECT_EQ(comparison.read.end, drive::TransferEnd::Complete);
    ASSERT_EQ(comparison.read.badSectors.size(), format.sectorCount);
    EXPECT_EQ(drive::sectorListText(format, comparison.read.badSectors), "sectors 0-1439");
    EXPECT_TRUE(comparison.differing.empty());
}

}  // namespace
