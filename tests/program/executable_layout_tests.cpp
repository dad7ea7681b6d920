// The built DOS executable, byte for byte: an MZ program whose header covers exactly the file,
// whose load image is build identification, data, code and stack areas in this order, each
// bracketed by its markers, and whose last 32 bytes are the trailer, found nowhere else.
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the built executable anew for each test and checks it in two ways: through the numbers in
// its MZ header and through the text markers around its areas. The two must agree, as SP and IP
// count from the start of the load image, which lies HeaderBytes into the file. Searches return
// all places of a marker, so a test can demand that there is exactly one.
constexpr size_t HeaderBytes = 512;
constexpr size_t BuildIdentificationBytes = 96;
constexpr size_t StackAreaBytes = 1024;
constexpr size_t MarkerBytes = 16;

// Low byte first, as on the 8086: the bytes 00 02 give 0x0200, or 512. The caller must keep at + 1
// inside the file.
uint16_t word(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string text(const std::vector<uint8_t>& bytes, size_t at, size_t length) {
    return std::string(bytes.begin() + at, bytes.begin() + at + length);
}

// All places where `needle` stands in `bytes`.
std::vector<size_t> find(const std::vector<uint8_t>& bytes, const std::string& needle) {
    // Overlapping matches count as well. Adding the needle's size to the position, rather than
    // subtracting it from the file's, keeps a needle longer than the file from wrapping the limit.
    std::vector<size_t> places;
    for (size_t at = 0; at + needle.size() <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, needle.data(), needle.size()) == 0) places.push_back(at);
    }
    return places;
}

// The first half is the marker that closes the stack area, so that marker starts 32 bytes before
// the end of the file.
const std::string Trailer = std::string("<SS<MERVOK__<SS<") + std::string(16, '\0');

class ExecutableLayout : public ::testing::Test {
protected:
    void SetUp() override {
        exe = testsupport::readFile(MERVOK_BARE_EXE);
        // A fatal failure in SetUp skips the test's body, so the fixed offsets read there lie
        // inside the file.
        ASSERT_GT(exe.size(), HeaderBytes + BuildIdentificationBytes + StackAreaBytes);
    }
    std::vector<uint8_t> exe;
};

TEST_F(ExecutableLayout, HeaderCoversExactlyTheFile) {
    EXPECT_EQ(text(exe, 0, 2), "MZ");
    const size_t pages = word(exe, 4), lastPage = word(exe, 2);
    // A last page of 0 means that it is full. For 20,000 bytes the header says 40 pages and 32
    // bytes: 39 * 512 + 32. For 20,480 it says 40 and 0.
    EXPECT_EQ((pages - (lastPage != 0)) * 512 + lastPage, exe.size());
    EXPECT_EQ(word(exe, 6), 0) << "no relocations";
    // The header's size is given in paragraphs of 16 bytes: 512 / 16 = 32.
    EXPECT_EQ(word(exe, 8), HeaderBytes / 16);
    EXPECT_EQ(word(exe, 0x0C), 0xFFFF) << "maximum allocation";
    const size_t loadImage = exe.size() - HeaderBytes;
    EXPECT_EQ(word(exe, 0x0E), 0) << "SS in the load segment";
    EXPECT_LE(word(exe, 0x10), loadImage) << "SP inside the load image";
    // Together with the check above, SP must point into the last 1,024 bytes, the stack area.
    EXPECT_GE(word(exe, 0x10), loadImage - StackAreaBytes);
    EXPECT_EQ(word(exe, 0x10) % 2, 0) << "SP on a word boundary";
    EXPECT_EQ(word(exe, 0x16), 0) << "CS in the load segment";
    EXPECT_LT(word(exe, 0x14), loadImage - StackAreaBytes) << "IP inside the code";
    // The fixed MZ header fields end at 0x1B; the rest is padding up to 512.
    for (size_t at = 0x1C; at < HeaderBytes; ++at) ASSERT_EQ(exe[at], 0) << "header byte " << at;
}

TEST_F(ExecutableLayout, LoadImageIsIdentificationDataCodeStackInThisOrder) {
    const size_t image = HeaderBytes;
    EXPECT_EQ(exe[image + BuildIdentificationBytes - 1], 0x1A);
    // Stops one byte short, because the closing 0x1A checked above is itself below 0x20.
    for (size_t at = image; at < image + BuildIdentificationBytes - 1; ++at) {
        ASSERT_TRUE(exe[at] >= 0x20 || exe[at] == '\r' || exe[at] == '\n') << "identification byte " << at;
    }

    // Openers at even places, closers at odd ones; the index arithmetic below relies on this
    // order.
    const char* markers[] = {">DS>MERVOK__>DS>", "<DS<MERVOK__<DS<", ">CS>MERVOK__>CS>",
                             "<CS<MERVOK__<CS<", ">SS>MERVOK__>SS>", "<SS<MERVOK__<SS<"};
    std::vector<size_t> places;
    for (const char* marker : markers) {
        const std::vector<size_t> found = find(exe, marker);
        ASSERT_EQ(found.size(), 1u) << marker;
        places.push_back(found[0]);
    }
    EXPECT_EQ(places[0], image + BuildIdentificationBytes) << "data area right behind the identification";
    EXPECT_EQ(places[2], places[1] + MarkerBytes) << "code area right behind the data area";
    EXPECT_EQ(places[4], places[3] + MarkerBytes) << "stack area right behind the code area";
    EXPECT_EQ(places[4] + StackAreaBytes, exe.size()) << "the stack area of 1,024 bytes ends the file";

    // The stack area is zero but for its markers; the entry point lies in the code area.
    for (size_t at = places[4] + MarkerBytes; at < places[5]; ++at) ASSERT_EQ(exe[at], 0) << "stack byte " << at;
    // IP counts from the load segment, so the header's size is added to get a place in the file.
    const size_t entry = image + word(exe, 0x14);
    EXPECT_GT(entry, places[2]);
    EXPECT_LT(entry, places[3]);
}

TEST_F(ExecutableLayout, TrailerEndsTheFileAndStandsNowhereElse) {
    EXPECT_EQ(text(exe, exe.size() - 32, 32), Trailer);
    EXPECT_EQ(find(exe, Trailer), std::vector<size_t>{exe.size() - 32});
}

}  // namespace
