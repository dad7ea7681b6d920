// The standard diskettes that the tests build on: laid out as a real formatter lays them out,
// with FAT12 entries packed as DOS reads them.
#include "tests/support/diskette.h"
#include "tests/support/process.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::Bytes;

// Formats a new image file of `kilobytes` with mkfs.fat, run directly (no shell), and gives it;
// one name per size, since -C makes a new file and never reuses one.
Bytes formatWithMkfs(const testsupport::ScratchFolder& folder, unsigned kilobytes) {
    const std::string image = (folder.path() / ("mkfs" + std::to_string(kilobytes) + ".img")).string();
    const std::string size = std::to_string(kilobytes);
    const testsupport::Finished formatted = testsupport::run({MERVOK_MKFS_FAT, {"-C", "-F", "12", image, size}});
    if (formatted.status != 0) ADD_FAILURE() << "mkfs.fat failed for " << kilobytes << " KB: " << formatted.err;
    return testsupport::readFile(image);
}

TEST(StandardDiskette, IsLaidOutAsMkfsFatFormatsEachSize) {
    testsupport::ScratchFolder folder;
    for (const format::DisketteLayout& layout : format::DisketteLayouts) {
        SCOPED_TRACE(layout.name);
        const testsupport::DisketteBlueprint blueprint = testsupport::standardDiskette(layout);
        const Bytes ours = testsupport::formattedDiskette(blueprint);
        const Bytes theirs = formatWithMkfs(folder, blueprint.imageBytes / 1024);
        ASSERT_EQ(ours.size(), theirs.size());
        fat::BootSector reference;
        std::memcpy(&reference, theirs.data(), sizeof reference);
        const fat::BootSector& boot = blueprint.boot;
        EXPECT_EQ(boot.bytesPerSector, reference.bytesPerSector);
        EXPECT_EQ(boot.sectorsPerCluster, reference.sectorsPerCluster);
        EXPECT_EQ(boot.reservedSectors, reference.reservedSectors);
        EXPECT_EQ(boot.fatCount, reference.fatCount);
        EXPECT_EQ(boot.rootEntries, reference.rootEntries);
        EXPECT_EQ(boot.totalSectors16, reference.totalSectors16);
        EXPECT_EQ(boot.media, reference.media);
        EXPECT_EQ(boot.sectorsPerFat, reference.sectorsPerFat);
        EXPECT_EQ(boot.sectorsPerTrack, reference.sectorsPerTrack);
        EXPECT_EQ(boot.heads, reference.heads);
        EXPECT_EQ(boot.signature, reference.signature);
        // The FATs and the empty root directory are the same bytes; the data area is the fill.
        const size_t dataStart = testsupport::clusterOffset(boot, 2);
        EXPECT_TRUE(std::equal(ours.begin() + 512, ours.begin() + dataStart, theirs.begin() + 512));
        EXPECT_EQ(ours[dataStart], testsupport::FormatterFill);
        EXPECT_EQ(ours.back(), testsupport::FormatterFill);
    }
}

TEST(StandardDiskette, ChainsPackTwoTwelveBitEntriesInThreeBytesInBothFats) {
    const testsupport::DisketteBlueprint blueprint = testsupport::standardDiskette(testsupport::Layout720);
    Bytes image = testsupport::formattedDiskette(blueprint);
    testsupport::chainClusters(image, blueprint.boot, 2, 3);  // 2 -> 3 -> 4 -> end
    testsupport::chainClusters(image, blueprint.boot, 5, 1);  // 5 alone
    const uint8_t expected[] = {0xF9, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
    for (unsigned copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy);
        const size_t at = testsupport::fatOffset(blueprint.boot, copy);
        EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), image.begin() + at));
    }
}

}  // namespace
