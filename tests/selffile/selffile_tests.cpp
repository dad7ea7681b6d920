// The self-file format as the DOS program decides it: format by size, trailer position with its
// wrap-around, verdict, the bare executable check, and the diskette check of a boot sector.
#include "fat/boot_sector.h"
#include "selffile/disk_check.h"
#include "selffile/disk_format.h"
#include "selffile/executable.h"
#include "selffile/self_file.h"
#include "tests/support/diskette.h"
#include "tests/support/executable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace selffile;
using format::DiskFormat;
using format::DiskFormats;
using format::TrailerBytes;
using testsupport::Bytes;

// References into the table, not copies: the lookup tests compare these addresses with the
// pointers that the functions return.
const DiskFormat& format360 = DiskFormats[format::Format360];
const DiskFormat& format720 = DiskFormats[format::Format720];
const DiskFormat& format144 = DiskFormats[format::Format144];

TEST(DiskFormatTable, HoldsTheThreeFormats) {
    struct Row {
        const DiskFormat& format;
        uint16_t sectors;
        uint32_t bytes;
        uint16_t sectorsPerCluster;
        uint16_t chunks;
    };
    const Row rows[] = {
        {format360, 720, 368640, 2, 40},
        {format720, 1440, 737280, 2, 80},
        {format144, 2880, 1474560, 1, 160},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.format.sectorCount, row.sectors);
        EXPECT_EQ(row.format.imageBytes, row.bytes);
        EXPECT_EQ(row.format.bytesPerSector, 512);
        EXPECT_EQ(row.format.sectorsPerCluster, row.sectorsPerCluster);
        // One chunk covers 18 sectors, so 720 sectors make 40 chunks and 2880 make 160.
        EXPECT_EQ(row.format.chunkCount, row.sectors / 18);
    }
    // The 360 KB format takes two cluster counts, 353 and 354. For 720 KB the usual layout gives
    // 713: 1440 sectors less one boot sector, two FATs of three and seven root directory sectors
    // leave 1426, at two per cluster.
    EXPECT_TRUE(format360.acceptsClusters(353));
    EXPECT_TRUE(format360.acceptsClusters(354));
    EXPECT_FALSE(format360.acceptsClusters(352));
    EXPECT_FALSE(format360.acceptsClusters(355));
    EXPECT_TRUE(format720.acceptsClusters(713));
    EXPECT_FALSE(format720.acceptsClusters(712));
    EXPECT_TRUE(format144.acceptsClusters(2847));
    EXPECT_FALSE(format144.acceptsClusters(2848));
}

TEST(FormatByFileSize, TheLargestImageThatFitsWins) {
    struct Row {
        uint32_t fileBytes;
        const DiskFormat* expected;
    };
    const Row rows[] = {
        {0, nullptr},          {4928, nullptr},           {368639, nullptr},    {368640, &format360},
        {737279, &format360},  {737280, &format720},      {742208, &format720}, {1474559, &format720},
        {1474560, &format144}, {0xFFFFFFFFu, &format144},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(formatByFileSize(row.fileBytes), row.expected) << row.fileBytes;
    }
    EXPECT_EQ(formatByImageSize(737280), &format720);
    EXPECT_EQ(formatByImageSize(737281), nullptr);
}

// The image fills the end of the file and the trailer stands right before it: 742208 - 737280 =
// 4928 is the image offset, and 32 bytes less, 4896, the trailer position.
TEST(Placement, TheDeliveredSelfFile) {
    const Placement placement = placeInFile(742208);
    ASSERT_EQ(placement.format, &format720);
    EXPECT_EQ(placement.trailerPosition, 4896u);
    EXPECT_EQ(placement.imageOffset, 4928u);
    EXPECT_TRUE(trailerInsideFile(placement, 742208));
}

// An image size plus 0..31 bytes leaves less than 32 bytes in front of the image: the position
// wraps below zero to far beyond the file's end, which the DOS program reads as 0 bytes.
TEST(Placement, WrapsBelowZeroForFilesBarelyLongerThanAnImage) {
    for (const DiskFormat& format : DiskFormats) {
        for (uint32_t extra = 0; extra < TrailerBytes; ++extra) {
            const uint32_t size = format.imageBytes + extra;
            const Placement placement = placeInFile(size);
            ASSERT_EQ(placement.format, &format);
            // Equals extra - 32 in 32-bit arithmetic: FFFFFFE0h for no extra bytes, FFFFFFFFh for
            // 31.
            EXPECT_EQ(placement.trailerPosition, 0xFFFFFFFFu - (TrailerBytes - 1 - extra));
            EXPECT_FALSE(trailerInsideFile(placement, size)) << size;
            // The size alone decides here, so no trailer bytes are needed and a null pointer is
            // passed.
            EXPECT_EQ(judge(size, nullptr), Verdict::TrailerBeyondEnd) << size;
        }
        // With exactly 32 bytes in front, the trailer starts at 0 and is all there is before the
        // image. This is the shortest size whose trailer lies inside the file.
        const Placement first = placeInFile(format.imageBytes + TrailerBytes);
        EXPECT_EQ(first.trailerPosition, 0u);
        EXPECT_TRUE(trailerInsideFile(first, format.imageBytes + TrailerBytes));
    }
}

TEST(Verdict, FollowsSizeThenTrailer) {
    uint8_t trailer[TrailerBytes];
    std::memcpy(trailer, Trailer, TrailerBytes);
    // The trailer is correct in this call, so the refusal comes from the size, which is one byte
    // short of the smallest image.
    EXPECT_EQ(judge(368639, trailer), Verdict::NoImage);
    EXPECT_EQ(judge(368640 + 32, trailer), Verdict::Accepted);
    EXPECT_EQ(judge(742208, trailer), Verdict::Accepted);
    // The size is passed in 64 bits because 4 GB cut to 32 bits would be 0 and look like an empty
    // file.
    EXPECT_EQ(judge(uint64_t{1} << 32, trailer), Verdict::TooLargeForDos);
    EXPECT_EQ(dosOutcome(Verdict::NoImage).exitCode, 3);
    EXPECT_EQ(dosOutcome(Verdict::TrailerBeyondEnd).exitCode, 2);
    EXPECT_EQ(dosOutcome(Verdict::TrailerMismatch).exitCode, 22);
}

// Every single-byte change of the trailer is refused, the stored form "*SS<..." included, and so
// is a trailer whose zero half is not all zero.
TEST(Verdict, RefusesEveryOneByteTrailerDifference) {
    // XOR with a nonzero value changes the byte whatever it holds; 01h flips its lowest bit and
    // 80h its highest. The trailer is copied afresh each time, so exactly one byte differs and its
    // offset is what firstTrailerDifference must return.
    for (uint32_t offset = 0; offset < TrailerBytes; ++offset) {
        for (uint8_t change : {uint8_t{0x01}, uint8_t{0x80}}) {
            uint8_t trailer[TrailerBytes];
            std::memcpy(trailer, Trailer, TrailerBytes);
            trailer[offset] ^= change;
            EXPECT_EQ(judge(742208, trailer), Verdict::TrailerMismatch) << offset;
            EXPECT_EQ(firstTrailerDifference(trailer), offset);
        }
    }
    uint8_t stored[TrailerBytes];
    std::memcpy(stored, Trailer, TrailerBytes);
    stored[0] = '*';
    EXPECT_EQ(judge(742208, stored), Verdict::TrailerMismatch);
    EXPECT_EQ(std::memcmp(Trailer, "<SS<MERVOK__<SS<", 16), 0);
}

TEST(BareExecutable, AcceptsAnMzFileEndingInTheTrailer) {
    // 1024 and 368640 are multiples of 512, where an MZ header gives the bytes in the last page as
    // 0, meaning a full page. 544 and 4928 end in a partly filled page.
    for (uint32_t size : {544u, 1024u, 4928u, 368640u}) {
        const Bytes executable = testsupport::bareExecutable(size);
        const host::Status checked = checkBareExecutable(executable.data(), executable.size());
        EXPECT_TRUE(checked) << size << ": " << checked.error().message;
    }
}

TEST(BareExecutable, RefusesWhatDosWouldLoadWronglyOrThatHasNoTrailer) {
    struct Row {
        const char* name;
        void (*damage)(Bytes&);
    };
    // Offset 2 of an MZ header holds the bytes used in the last page, offset 4 the number of
    // 512-byte pages. 4928 bytes are nine full pages and 320 bytes, so the first change claims one
    // byte less and the second a whole page more. The two trailer rows change its first and its
    // last byte.
    const Row rows[] = {
        {"no MZ signature", [](Bytes& bytes) { bytes[0] = 'X'; }},
        {"header shorter than the file", [](Bytes& bytes) { bytes[2] -= 1; }},
        {"header longer than the file", [](Bytes& bytes) { bytes[4] += 1; }},
        {"image appended", [](Bytes& bytes) { bytes.resize(bytes.size() + 512, 0); }},
        {"no trailer", [](Bytes& bytes) { bytes[bytes.size() - 32] = '*'; }},
        {"trailer zeros not zero", [](Bytes& bytes) { bytes.back() = 1; }},
        {"too short", [](Bytes& bytes) { bytes.resize(40); }},
    };
    for (const Row& row : rows) {
        // Built anew for each row, so that one damage cannot hide behind another.
        Bytes executable = testsupport::bareExecutable(4928);
        row.damage(executable);
        const host::Status checked = checkBareExecutable(executable.data(), executable.size());
        EXPECT_FALSE(checked) << row.name;
        EXPECT_FALSE(checked.error().message.empty()) << row.name;
    }
}

TEST(BootSector, NamesEachValueThatDiffersFromTheFormat) {
    // The standard layout of each format differs in nothing.
    for (const DiskFormat& format : DiskFormats) {
        const Bytes image = testsupport::sampleDiskette(format);
        fat::BootSector boot;
        std::memcpy(&boot, image.data(), sizeof boot);
        EXPECT_TRUE(layoutMismatches(boot, format).empty()) << formatName(format);
    }

    const Bytes image = testsupport::sampleDiskette(format144);
    fat::BootSector boot;
    std::memcpy(&boot, image.data(), sizeof boot);
    // A 1.44 MB boot sector in a 1.44 MB-sized image described as 720 KB: all three differ.
    const std::vector<std::string> mismatches = layoutMismatches(boot, format720);
    // The third difference follows from the others: the boot sector describes 2847 clusters where
    // 720 KB has 713. The ASSERT keeps the indexes below within the vector.
    ASSERT_EQ(mismatches.size(), 3u);
    EXPECT_NE(mismatches[0].find("sectors per cluster is 1, not 2"), std::string::npos);
    EXPECT_NE(mismatches[1].find("total sectors is 2,880"), std::string::npos) << mismatches[1];
    EXPECT_NE(mismatches[2].find("not 713"), std::string::npos);

    // All zero, with no bytes per sector and no sectors per cluster. The check has to report this
    // instead of dividing by those fields.
    fat::BootSector blank{};
    EXPECT_FALSE(layoutMismatches(blank, format720).empty());
}

}  // namespace
