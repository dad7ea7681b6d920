// Drives A: and B:: Get Disk Free Space from the image's boot sector, and Absolute Disk Write
// into the image in place.
#include "machine/dos_errors.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace {

using machinetest::Bytes;
using machinetest::formattedDiskette;
using machinetest::quietOptions;
using machinetest::ScratchFolder;

// One diskette format and the figures that DOS must report for it.
struct FormatCase {
    const format::DisketteLayout* layout;
    uint16_t sectorsPerCluster;
    uint16_t totalClusters;
};

class DiskFreeSpaceTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DiskFreeSpaceTest, ReportsWhatDosComputesFromTheBootSector) {
    const FormatCase& c = GetParam();
    ScratchFolder folder;
    machine::Options options = quietOptions(folder);
    options.driveImages[0] = folder.put("a.img", formattedDiskette(*c.layout)).string();
    const testsupport::DisketteBlueprint blueprint = testsupport::standardDiskette(*c.layout);
    Bytes used = formattedDiskette(blueprint);
    // Marks ten clusters from cluster 2 on as used; 2 is the first cluster number that stands for
    // data in a FAT.
    testsupport::chainClusters(used, blueprint.boot, 2, 10);
    options.driveImages[1] = folder.put("b.img", used).string();
    machine::Machine dos(options);

    // Drives are counted from 1 here (1 is A:, 2 is B:), but from 0 in driveImages and in
    // absoluteDiskWrite.
    const machine::DiskSpace empty = dos.getDiskFreeSpace(1);
    EXPECT_EQ(empty.sectorsPerCluster, c.sectorsPerCluster);
    EXPECT_EQ(empty.bytesPerSector, 512);
    EXPECT_EQ(empty.totalClusters, c.totalClusters);
    EXPECT_EQ(empty.freeClusters, c.totalClusters);
    EXPECT_EQ(dos.getDiskFreeSpace(2).freeClusters, c.totalClusters - 10) << "ten clusters in use on B:";
}

// The cluster counts leave out the sectors ahead of the data: for 720 KB, 713 clusters of 2
// sectors are 1,426 of the 1,440 sectors, and the other 14 hold the boot sector, the FATs and the
// root directory.
INSTANTIATE_TEST_SUITE_P(Formats, DiskFreeSpaceTest,
                         ::testing::Values(FormatCase{&testsupport::Layout360, 2, 354},
                                           FormatCase{&testsupport::Layout720, 2, 713},
                                           FormatCase{&testsupport::Layout144, 1, 2847}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             // GoogleTest wants these names unique and made of letters and digits;
                             // the cluster count differs for each format, giving for example
                             // "713Clusters".
                             return std::to_string(info.param.totalClusters) + "Clusters";
                         });

TEST(DiskFreeSpace, InvalidWithoutImageWithABadBootSectorOrOnRequest) {
    ScratchFolder folder;
    Bytes zeroed = formattedDiskette(testsupport::Layout720);
    // Only the boot sector is cleared. The file keeps its full size, so the machine still accepts
    // the image, and the bad sector shows only when the free space is asked for.
    std::memset(zeroed.data(), 0, 512);
    machine::Options options = quietOptions(folder);
    options.driveImages[0] = folder.put("zero.img", zeroed).string();
    {
        machine::Machine dos(options);
        EXPECT_FALSE(dos.getDiskFreeSpace(1).valid()) << "a boot sector of zeros";
        EXPECT_FALSE(dos.getDiskFreeSpace(2).valid()) << "no image in B:";
        EXPECT_FALSE(dos.getDiskFreeSpace(5).valid()) << "no drive E:";
        EXPECT_TRUE(dos.getDiskFreeSpace(3).valid()) << "drive C:";
        EXPECT_EQ(dos.trace().lines()[0], "21h/36h diskfree drive=1 -> invalid");
    }
    options.driveImages[0] = folder.put("good.img", formattedDiskette(testsupport::Layout720)).string();
    // The image is a good one this time, so the invalid answer can come only from the requested
    // fault, which the trace marks as injected.
    options.faults.diskFreeInvalid = true;
    machine::Machine dos(options);
    EXPECT_FALSE(dos.getDiskFreeSpace(1).valid());
    EXPECT_EQ(dos.trace().lines()[0], "21h/36h diskfree drive=1 -> invalid [injected]");
}

TEST(DiskFreeSpace, TakesTheSectorSizeFromTheBootSector) {
    ScratchFolder folder;
    testsupport::DisketteBlueprint blueprint = testsupport::standardDiskette(testsupport::Layout720);
    // Only this field departs from the standard diskette, so an answer of 1024 shows that the size
    // is read from the boot sector and not taken as 512.
    blueprint.boot.bytesPerSector = 1024;
    const Bytes image = formattedDiskette(blueprint);
    machine::Options options = quietOptions(folder);
    options.driveImages[0] = folder.put("a.img", image).string();
    machine::Machine dos(options);
    const machine::DiskSpace space = dos.getDiskFreeSpace(1);
    EXPECT_EQ(space.bytesPerSector, 1024);
    EXPECT_EQ(space.sectorsPerCluster, 2);
}

TEST(DisketteImage, RefusesFilesOfOtherSizes) {
    ScratchFolder folder;
    machine::Options options = quietOptions(folder);
    // One byte less than 1,440 x 512 = 737,280, the size of a 720 KB image.
    options.driveImages[1] = folder.put("short.img", Bytes(737279, 0)).string();
    EXPECT_THROW(machine::Machine{options}, machine::ConfigurationError);
    options.driveImages[1] = (folder.path() / "missing.img").string();
    EXPECT_THROW(machine::Machine{options}, machine::ConfigurationError);
}

// Keeps the image's bytes and its file status from before the run, so that a test can tell
// afterwards what was written and whether it is still the same file.
class DiskWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        original = formattedDiskette(testsupport::Layout720);
        image = folder.put("a.img", original);
        options = quietOptions(folder);
        options.driveImages[0] = image.string();
        ::stat(image.c_str(), &before);
        // The values run 1, 8, 15 and so on, modulo 256. As 7 is odd, each 256 bytes hold every
        // value once.
        for (size_t index = 0; index < chunk.size(); ++index) chunk[index] = uint8_t(index * 7 + 1);
    }

    ScratchFolder folder;
    Bytes original;
    std::filesystem::path image;
    machine::Options options;
    // The word struct is needed here because stat also names the function.
    struct stat before {};
    Bytes chunk = Bytes(18 * 512);
};

TEST_F(DiskWriteTest, WritesIntoTheImageInPlaceAndAFailingCallWritesNothing) {
    // Writes are counted from 1, so this fails the third call.
    options.faults.writes[3] = 0x8000;
    {
        // The machine lives only in this block, so the file is examined after the machine is gone.
        machine::Machine dos(options);
        EXPECT_EQ(dos.absoluteDiskWrite(0, 18, 0, chunk.data()), 0);
        EXPECT_EQ(dos.absoluteDiskWrite(0, 18, 18, chunk.data()), 0);
        // Sectors 36 to 53 exist, so without the fault this write would succeed; the comparison at
        // the end shows that it left them alone.
        EXPECT_EQ(dos.absoluteDiskWrite(0, 18, 36, chunk.data()), 0x8000);
        // Sectors 1430 to 1439 do exist, but the range is refused as a whole: no part of it may be
        // written.
        EXPECT_EQ(dos.absoluteDiskWrite(0, 18, 1430, chunk.data()), machine::disk_status::SectorNotFound)
            << "sectors 1430 to 1447 run past the end of 1440";
        EXPECT_EQ(dos.absoluteDiskWrite(1, 1, 0, chunk.data()), machine::disk_status::DriveNotReady);
        const std::vector<std::string>& trace = dos.trace().lines();
        // Refused calls are traced too, one line for each of the five.
        ASSERT_EQ(trace.size(), 5u);
        EXPECT_EQ(trace[1], "26h write drive=0 sectors=18 first=18 -> ok");
        EXPECT_EQ(trace[2], "26h write drive=0 sectors=18 first=36 -> status=0x8000 [injected]");
        EXPECT_EQ(trace[3], "26h write drive=0 sectors=18 first=1430 -> status=0x0408");
    }
    struct stat after {};
    ::stat(image.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the image is written in place, not recreated";

    Bytes expected = original;
    std::copy(chunk.begin(), chunk.end(), expected.begin());
    // The second chunk began at sector 18, which is byte 9,216.
    std::copy(chunk.begin(), chunk.end(), expected.begin() + 18 * 512);
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print the contents of both images
    // on a failure.
    EXPECT_TRUE(machinetest::readFile(image) == expected) << "chunks 1 and 2 written, nothing else";
}

TEST_F(DiskWriteTest, AWriteProtectedDriveRefusesEveryWriteWith0300) {
    options.writeProtected[0] = true;
    {
        machine::Machine dos(options);
        // The status must be the same for a full chunk and for a single sector in the middle of
        // the disk.
        EXPECT_EQ(dos.absoluteDiskWrite(0, 18, 0, chunk.data()), machine::disk_status::WriteProtected);
        EXPECT_EQ(dos.absoluteDiskWrite(0, 1, 100, chunk.data()), machine::disk_status::WriteProtected);
        EXPECT_EQ(dos.trace().lines()[0], "26h write drive=0 sectors=18 first=0 -> status=0x0300");
    }
    EXPECT_TRUE(machinetest::readFile(image) == original);
}

}  // namespace
