// The boot sector of a diskette image and the volume layout it gives, and the root directory read
// from that layout as DOS shows it.
#include "fat/boot_sector.h"
#include "fat/records.h"
#include "fat/root_directory.h"
#include "format/self_file.h"
#include "tests/support/diskette.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using format::DiskFormat;
using format::DiskFormatCount;
using format::DiskFormats;
using testsupport::Bytes;

const DiskFormat& format720 = DiskFormats[format::Format720];

TEST(BootSector, StandardLayoutsGiveTheClustersTheDiskCheckDemands) {
    const uint32_t expectedClusters[] = {2847, 713, 354};  // in the table's order, largest first
    for (uint32_t index = 0; index < DiskFormatCount; ++index) {
        const DiskFormat& format = DiskFormats[index];
        const Bytes image = testsupport::sampleDiskette(format);
        fat::BootSector boot;
        std::memcpy(&boot, image.data(), sizeof boot);
        const host::Result<fat::VolumeLayout> layout = fat::imageLayout(boot, format.imageBytes);
        ASSERT_TRUE(layout) << layout.error().message;
        EXPECT_EQ(layout->clusterCount, expectedClusters[index]);
        EXPECT_TRUE(layout->isFat12);

        const fat::RootDirectory directory = fat::readRootDirectory(image.data(), format.imageBytes, *layout);
        EXPECT_EQ(directory.volumeLabel, "TESTDISK");
        ASSERT_EQ(directory.files.size(), 1u);
        EXPECT_EQ(directory.files[0].name, "HELLO.TXT");
        EXPECT_EQ(directory.files[0].size, 5u);
    }
}

TEST(BootSector, ListsTheRootDirectoryAsDosShowsIt) {
    Bytes image = testsupport::sampleDiskette(format720);
    fat::BootSector boot;
    std::memcpy(&boot, image.data(), sizeof boot);
    const host::Result<fat::VolumeLayout> layout = fat::imageLayout(boot, format720.imageBytes);
    ASSERT_TRUE(layout);
    uint8_t* root = image.data() + layout->firstRootSector * 512;
    // Behind the label and HELLO.TXT: a deleted entry, a long-name fragment, a name without
    // extension, a name that begins with 0xE5 (stored as 0x05), then the end of the directory.
    auto put = [&](int slot, const char* name11, uint8_t attributes) {
        fat::DirectoryEntry entry{};
        std::memcpy(entry.name, name11, 8);
        std::memcpy(entry.extension, name11 + 8, 3);
        entry.attributes = attributes;
        std::memcpy(root + slot * 32, &entry, sizeof entry);
    };
    put(2, "\xE5OLD    TXT", fat::AttributeArchive);
    put(3, "ALONGNAMEXX", fat::AttributeLongName);
    put(4, "SUBDIR     ", fat::AttributeDirectory);
    put(5,
        "\x05"
        "BC     DAT",
        fat::AttributeArchive);
    put(7, "AFTEREND   ", fat::AttributeArchive);
    const fat::RootDirectory directory = fat::readRootDirectory(image.data(), format720.imageBytes, *layout);
    ASSERT_EQ(directory.files.size(), 3u);
    EXPECT_EQ(directory.files[0].name, "HELLO.TXT");
    EXPECT_EQ(directory.files[1].name, "SUBDIR");
    EXPECT_EQ(directory.files[2].name, "\xE5"
                                       "BC.DAT");
}

}  // namespace
