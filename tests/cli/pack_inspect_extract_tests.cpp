// `mervok pack`, `mervok inspect` and `mervok extract` as a user runs them: good and bad inputs,
// the verdicts at the size boundaries, and that a refused command leaves nothing behind.
#include "tests/support/diskette.h"
#include "tests/support/executable.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/scratch_folder.h"

#include "host/descriptor.h"
#include "host/folder.h"
#include "selffile/disk_format.h"
#include "selffile/self_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using format::DiskFormat;
using format::DiskFormats;
using format::TrailerBytes;
using selffile::formatName;
using selffile::Trailer;
using testsupport::Bytes;

using Outcome = testsupport::Finished;

class MervokCommand : public ::testing::Test {
protected:
    // Googletest calls this after a failed ASSERT in the test body as well, so the folder is
    // removed then too. A removal that fails counts as a failure of the test.
    void TearDown() override {
        const std::error_code error = scratch.remove();
        EXPECT_FALSE(error) << error.message();
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    // Runs the host command with no standard input, capturing both output streams.
    Outcome run(const std::vector<std::string>& arguments) { return testsupport::run({MERVOK_BINARY, arguments}); }

    // The names in the test folder, so that a refused command is seen to leave no file, not even
    // a temporary one.
    std::set<std::string> names() const {
        const host::Result<std::vector<std::string>> entries = host::folderEntries(folder);
        EXPECT_TRUE(entries) << entries.error().message;
        // A listing that failed has already been recorded as a failure by the line above; the
        // empty set only lets the test run on without touching a missing value.
        return entries ? std::set<std::string>(entries->begin(), entries->end()) : std::set<std::string>();
    }

    // A file of `size` bytes, zero but for the trailer at `trailerAt` (when given) and for one
    // byte of it changed (when `damageAt` is given); sparse, so large sizes cost nothing.
    std::string sizedFile(const std::string& name, uint32_t size, int64_t trailerAt = -1, int damageAt = -1) {
        const std::string file = path(name);
        const host::Result<host::Descriptor> opened = host::Descriptor::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_TRUE(opened) << opened.error().message;
        if (!opened) return file;
        EXPECT_EQ(::ftruncate(opened->get(), size), 0);
        if (trailerAt >= 0) {
            uint8_t trailer[TrailerBytes];
            std::memcpy(trailer, Trailer, TrailerBytes);
            if (damageAt >= 0) trailer[damageAt] ^= 0x20;
            const host::Status written = opened->writeAllAt(trailer, TrailerBytes, trailerAt);
            EXPECT_TRUE(written) << written.error().message;
        }
        return file;
    }

    // Declared before `folder`, because members are initialised in the order of declaration and
    // `folder` takes its text from this one.
    testsupport::ScratchFolder scratch{"mervok-cli"};
    const std::string folder = scratch.path().string();
};

// lstat looks at the name itself and not at what a link points to, so a symbolic link left behind
// counts as existing even when its target is gone.
bool exists(const std::string& file) {
    struct stat status;
    return ::lstat(file.c_str(), &status) == 0;
}

TEST_F(MervokCommand, PackInspectExtractRoundTripForEachFormat) {
    const Bytes executable = testsupport::bareExecutable(4928);
    testsupport::writeFile(path("BARE.EXE"), executable);
    for (const DiskFormat& format : DiskFormats) {
        SCOPED_TRACE(formatName(format));
        const Bytes image = testsupport::sampleDiskette(format);
        testsupport::writeFile(path("disk.img"), image);

        const Outcome packed = run({"pack", path("disk.img"), "-o", path("SELF.EXE"), "--exe", path("BARE.EXE")});
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.err, "");
        Bytes expected = executable;
        expected.insert(expected.end(), image.begin(), image.end());
        EXPECT_EQ(testsupport::readFile(path("SELF.EXE")), expected);

        const Outcome inspected = run({"inspect", path("SELF.EXE")});
        EXPECT_EQ(inspected.status, 0) << inspected.out << inspected.err;
        EXPECT_NE(inspected.out.find(std::string("Format by size      ") + formatName(format)), std::string::npos)
            << inspected.out;
        EXPECT_NE(inspected.out.find("Trailer position    4,896 (0x00001320)"), std::string::npos);
        EXPECT_NE(inspected.out.find("Image offset        4,928 (0x00001340)"), std::string::npos);
        EXPECT_NE(inspected.out.find("Volume label        TESTDISK"), std::string::npos);
        EXPECT_NE(inspected.out.find("  HELLO.TXT     ---A-              5  1995-05-15  12:34:56\n"), std::string::npos)
            << inspected.out;
        EXPECT_NE(inspected.out.find(std::string("the layout of a ") + formatName(format)), std::string::npos);

        const Outcome extracted = run({"extract", path("SELF.EXE"), "-o", path("back.img")});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(testsupport::readFile(path("back.img")), image);

        // The image itself is a raw image, reported as one.
        const Outcome raw = run({"inspect", path("disk.img")});
        EXPECT_EQ(raw.status, 0) << raw.out << raw.err;
        for (const std::string& line : {
                 "Diskette image\n  File                " + path("disk.img") + "\n",
                 std::string("  Format by size      ") + formatName(format),
                 std::string("  Self-file           none: 'mervok pack IMAGE -o SELF.EXE' makes one of it\n"),
                 std::string("the layout of a ") + formatName(format),
                 std::string("  HELLO.TXT     ---A-              5  1995-05-15  12:34:56\n"),
             }) {
            EXPECT_NE(raw.out.find(line), std::string::npos) << line << raw.out;
        }
    }
}

TEST_F(MervokCommand, PackRefusesBadInputsAndWritesNothing) {
    struct Row {
        const char* name;
        Bytes image;
        Bytes executable;
        const char* expected;  // a part of the message
    };
    const Bytes good = testsupport::bareExecutable(4928);
    Bytes notMz = good;
    notMz[0] = 'X';
    Bytes noTrailer = good;
    noTrailer[good.size() - 32] = '*';
    Bytes alreadyPacked = good;
    const Bytes image720 = testsupport::sampleDiskette(DiskFormats[format::Format720]);
    alreadyPacked.insert(alreadyPacked.end(), image720.begin(), image720.end());
    const Row rows[] = {
        {"image one byte short", Bytes(368639, 0), good,
         "has 368,639 bytes, which is no diskette: it must have 368,640 (5.25-inch 360 KB), 737,280"},
        {"a diskette of a format not carried", Bytes(1228800, 0), good,
         "is a 5.25-inch 1.2 MB diskette, a format that MERVOK knows but does not carry"},
        {"image one byte long", Bytes(737281, 0), good, "has 737,281 bytes"},
        {"empty image", Bytes(), good, "has 0 bytes"},
        {"executable not MZ", image720, notMz, "does not begin with \"MZ\""},
        {"executable without trailer", image720, noTrailer, "trailer"},
        {"executable that carries an image", image720, alreadyPacked, "already carry an image"},
        // The DOS program classifies by total size alone: these would be taken for the next
        // format up and the trailer looked for 368,640 or 737,280 bytes too early.
        {"360 KB image behind a 368,640-byte executable", testsupport::sampleDiskette(DiskFormats[format::Format360]),
         testsupport::bareExecutable(368640), "takes for the 3.5-inch 720 KB format"},
        {"720 KB image behind a 737,280-byte executable", image720, testsupport::bareExecutable(737280),
         "takes for the 3.5-inch 1.44 MB format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::writeFile(path("in.img"), row.image);
        testsupport::writeFile(path("in.exe"), row.executable);
        const std::set<std::string> before = names();
        const Outcome outcome = run({"pack", path("in.img"), "-o", path("out.exe"), "--exe", path("in.exe")});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(row.expected), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("nothing written"), std::string::npos);
        EXPECT_EQ(names(), before);
    }
    // The largest executable that still fits in front of a 360 KB image.
    testsupport::writeFile(path("in.img"), testsupport::sampleDiskette(DiskFormats[format::Format360]));
    testsupport::writeFile(path("in.exe"), testsupport::bareExecutable(368639));
    EXPECT_EQ(run({"pack", path("in.img"), "-o", path("out.exe"), "--exe", path("in.exe")}).status, 0);
}

TEST_F(MervokCommand, PackAndExtractNeverWriteOverTheirInputs) {
    const Bytes executable = testsupport::bareExecutable(4928);
    const Bytes image = testsupport::sampleDiskette(DiskFormats[format::Format720]);
    testsupport::writeFile(path("BARE.EXE"), executable);
    testsupport::writeFile(path("disk.img"), image);
    ASSERT_EQ(::link(path("BARE.EXE").c_str(), path("hardlink.exe").c_str()), 0);
    ASSERT_EQ(::symlink(path("disk.img").c_str(), path("symlink.img").c_str()), 0);
    for (const char* output : {"disk.img", "BARE.EXE", "hardlink.exe", "symlink.img"}) {
        SCOPED_TRACE(output);
        const Outcome outcome = run({"pack", path("disk.img"), "-o", path(output), "--exe", path("BARE.EXE")});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("is one of the input files"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(testsupport::readFile(path("BARE.EXE")), executable);
    EXPECT_EQ(testsupport::readFile(path("disk.img")), image);

    ASSERT_EQ(run({"pack", path("disk.img"), "-o", path("SELF.EXE"), "--exe", path("BARE.EXE")}).status, 0);
    const Bytes self = testsupport::readFile(path("SELF.EXE"));
    ASSERT_EQ(::link(path("SELF.EXE").c_str(), path("same.exe").c_str()), 0);
    EXPECT_EQ(run({"extract", path("SELF.EXE"), "-o", path("same.exe")}).status, 1);
    EXPECT_EQ(testsupport::readFile(path("SELF.EXE")), self);

    // An existing output that is no input is replaced whole.
    testsupport::writeFile(path("old.img"), Bytes(10, 'x'));
    EXPECT_EQ(run({"extract", path("SELF.EXE"), "-o", path("old.img")}).status, 0);
    EXPECT_EQ(testsupport::readFile(path("old.img")), image);
}

TEST_F(MervokCommand, PackWarnsAboutABootSectorOfAnotherFormatButPacks) {
    testsupport::writeFile(path("BARE.EXE"), testsupport::bareExecutable(4928));
    // A 720 KB file whose boot sector describes a 360 KB diskette.
    Bytes image = testsupport::sampleDiskette(DiskFormats[format::Format360]);
    image.resize(DiskFormats[format::Format720].imageBytes, 0);
    testsupport::writeFile(path("odd.img"), image);
    const Outcome outcome = run({"pack", path("odd.img"), "-o", path("SELF.EXE"), "--exe", path("BARE.EXE")});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.err.find("warning: the boot sector of"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("total sectors is 720, not 1,440"), std::string::npos) << outcome.err;
    EXPECT_TRUE(exists(path("SELF.EXE")));
    EXPECT_NE(run({"inspect", path("SELF.EXE")}).out.find("not the layout of a 3.5-inch 720 KB"), std::string::npos);
}

// The numbers in a report, as it writes them: grouped decimals ("4,896") and hexadecimals
// ("0x00001320"); the hashes' lines are left out, their digits are no numbers.
std::vector<uint64_t> numbersIn(const std::string& report) {
    std::vector<uint64_t> numbers;
    // The first alternative takes a hexadecimal number whole, the second decimals with commas, and
    // the third longer runs of digits without commas. The word boundaries leave out digits that
    // are part of a word. Static, so that the costly construction happens once and not for each
    // report.
    static const std::regex number(R"((0x[0-9A-Fa-f]+)|(\b\d{1,3}(?:,\d{3})*\b|\b\d+\b))");
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("SHA-256") != std::string::npos || line.find("CRC-32") != std::string::npos) continue;
        for (auto match = std::sregex_iterator(line.begin(), line.end(), number); match != std::sregex_iterator();
             ++match) {
            std::string text = match->str();
            // std::stoull stops at the first character that is no digit, so "4,896" would be read
            // as 4 if the comma stayed in.
            text.erase(std::remove(text.begin(), text.end(), ','), text.end());
            // The base is given outright because automatic detection would take a leading zero for
            // octal and misread the "08" of a date. A number too large for 64 bits throws, which
            // fails the test.
            numbers.push_back(std::stoull(text, nullptr, text.rfind("0x", 0) == 0 ? 16 : 10));
        }
    }
    return numbers;
}

// What inspect says must be what the DOS program decides: the format by size at each boundary
// and single-byte trailer differences. A file of exactly an image's size is a raw image; one a few
// bytes longer, whose trailer position would wrap below zero, is neither, in one line. No number
// in any report is larger than the file but the image sizes themselves.
TEST_F(MervokCommand, InspectVerdictsAtTheSizeBoundaries) {
    struct Row {
        const char* name;
        uint32_t size;
        int64_t trailerAt;
        int damageAt;
        int status;
        const char* expected;
        bool oneLine;
    };
    const Row rows[] = {
        {"one byte short of 360 KB", 368639, -1, -1, 1,
         "neither a self-file nor a diskette image: it is smaller than the smallest image (368,640 bytes); "
         "the DOS program refuses it with exit code 3\n",
         true},
        {"exactly 360 KB", 368640, -1, -1, 0, "Diskette image\n", false},
        {"360 KB + 31", 368671, -1, -1, 1,
         "368,671 bytes beginning 00 00 00 00 00 00 00 00 (zero bytes): neither a self-file nor a diskette "
         "image: it is 31 bytes longer than a 5.25-inch 360 KB image, too few for the 32-byte trailer",
         true},
        {"360 KB + 31, its exit code", 368671, -1, -1, 1, "exit code 2 (17 where DOS refuses the seek)\n", true},
        {"360 KB + 32, trailer at 0", 368672, 0, -1, 0, "accepts it and asks for a 5.25-inch", false},
        {"360 KB + 32, first byte changed", 368672, 0, 0, 1, "not found: byte 0 is 0x1C", false},
        {"360 KB + 32, last zero changed", 368672, 0, 31, 1, "byte 31 is 0x20 (' '), not 0x00", false},
        {"one byte short of 720 KB", 737279, 368607, -1, 0, "5.25-inch 360 KB (720 sectors", false},
        {"exactly 720 KB", 737280, -1, -1, 0, "Format by size      3.5-inch 720 KB (1,440 sectors", false},
        {"720 KB + 31", 737311, -1, -1, 1, "31 bytes longer than a 3.5-inch 720 KB image", true},
        {"one byte short of 1.44 MB", 1474559, 737247, -1, 0, "3.5-inch 720 KB (1,440 sectors", false},
        {"exactly 1.44 MB", 1474560, -1, -1, 0, "Self-file           none: 'mervok pack IMAGE -o SELF.EXE'", false},
        {"1.44 MB + 1", 1474561, -1, -1, 1, "1 byte longer than a 3.5-inch 1.44 MB image", true},
        {"1.44 MB + 32, trailer at 0", 1474592, 0, -1, 0, "asks for a 3.5-inch 1.44 MB diskette", false},
        {"no trailer where it is looked for", 1474592, -1, -1, 1, "exit code 22", false},
        // The formats that MERVOK knows but does not carry: a diskette, not a self-file.
        {"exactly 1.2 MB", 1228800, -1, -1, 1,
         "no self-file, and no image that MERVOK writes: it is a 5.25-inch 1.2 MB diskette image, a format that "
         "MERVOK knows but does not carry\n",
         true},
        {"exactly 2.88 MB", 2949120, -1, -1, 1, "it is a 3.5-inch 2.88 MB diskette image", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = sizedFile("case.exe", row.size, row.trailerAt, row.damageAt);
        const Outcome outcome = run({"inspect", file});
        EXPECT_EQ(outcome.status, row.status) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find(row.expected), std::string::npos) << outcome.out;
        if (row.oneLine) {
            EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
        }
        // A small file is told the smallest image's size; nothing else may exceed the file.
        for (const uint64_t number : numbersIn(outcome.out + outcome.err)) {
            if (selffile::formatByImageSize(number) == nullptr) {
                EXPECT_LE(number, row.size) << outcome.out;
            }
        }
    }
}

// An image of a diskette's size whose boot sector is noise: its fields are no facts. The report
// says that the boot sector gives no FAT layout and shows only its first bytes, its signature and
// the diskette check, in the text as in the JSON.
TEST_F(MervokCommand, InspectShowsNoFieldsOfABootSectorWithoutALayout) {
    Bytes noise(737280);
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    noise[11] = 0x23;  // bytes per sector 35,875: no FAT value
    noise[12] = 0x8C;
    testsupport::writeFile(path("noise.img"), noise);
    const Outcome text = run({"inspect", path("noise.img")});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  FAT layout          none: bytes per sector 35875 is not a FAT value\n"
                            "  First bytes         "),
              std::string::npos)
        << text.out;
    for (const char* field : {"Bytes per sector", "Sectors per cluster", "Root entries", "Total sectors", "Heads",
                              "Media descriptor", "OEM name", "Volume serial", "No FAT file system"}) {
        EXPECT_EQ(text.out.find(field), std::string::npos) << field << "\n" << text.out;
    }
    EXPECT_NE(text.out.find("Diskette check      not the layout of a 3.5-inch 720 KB diskette:\n"), std::string::npos)
        << text.out;
    const Outcome json = run({"inspect", "--json", path("noise.img")});
    EXPECT_NE(json.out.find("\"fat_layout\": false"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("bytes_per_sector"), std::string::npos) << json.out;
}

// Extract must give the DOS program's reason with its exit code in the message, while its own exit
// status stays 1 for each refusal.
TEST_F(MervokCommand, ExtractRefusesWhatTheDosProgramRefuses) {
    struct Row {
        const char* name;
        uint32_t size;
        int64_t trailerAt;
        const char* expected;
    };
    // 737,285 bytes give an image offset of 5, and 5 - 32 wraps to 4,294,967,269. 742,208 is 4,928
    // + 737,280, so the trailer is looked for at 4,896; one that starts at 4,895 does not count,
    // since nothing searches for it nearby.
    const Row rows[] = {
        {"too small", 4928, -1, "smaller than the smallest image (exit code 3)"},
        {"wrapped trailer position", 737280 + 5, -1, "past the file's end (exit code 2"},
        {"no trailer", 742208, -1, "no trailer in front of the image (exit code 22)"},
        {"trailer one byte too early", 742208, 4895, "no trailer"},
        {"a raw image", 737280, -1, "is a 3.5-inch 720 KB diskette image already, not a self-file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = sizedFile("case.exe", row.size, row.trailerAt);
        const Outcome outcome = run({"extract", file, "-o", path("out.img")});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(row.expected), std::string::npos) << outcome.err;
        // No row may produce out.img, so a file found here comes from a refused extract and not
        // from an earlier success.
        EXPECT_FALSE(exists(path("out.img")));
    }
    // A file that cannot be opened gives 1, like a refused one; 2 is kept for a wrong command
    // line.
    EXPECT_EQ(run({"extract", path("missing.exe"), "-o", path("out.img")}).status, 1);
    EXPECT_EQ(run({"inspect", path("missing.exe")}).status, 1);
}

TEST_F(MervokCommand, UsageAndHelp) {
    for (const char* command : {"pack", "inspect", "extract"}) {
        SCOPED_TRACE(command);
        const Outcome help = run({command, "--help"});
        EXPECT_EQ(help.status, 0);
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the help begins with the usage line.
        EXPECT_EQ(help.out.rfind(std::string("usage: mervok ") + command, 0), 0u) << help.out;
        EXPECT_EQ(run({command}).status, 2);
        const Outcome unknown = run({command, "--frobnicate"});
        EXPECT_EQ(unknown.status, 2);
        EXPECT_NE(unknown.err.find("unknown option '--frobnicate'"), std::string::npos);
    }
    // Pack and extract are given no output here, and inspect gets one file too many. Each is an
    // error of usage and not of a file, hence 2.
    EXPECT_EQ(run({"pack", "a.img"}).status, 2);
    EXPECT_EQ(run({"extract", "a.exe"}).status, 2);
    EXPECT_EQ(run({"inspect", "a.exe", "b.exe"}).status, 2);
}

// The artefacts of the build: the default diagnosis diskette and, once the DOS program is
// built, the bare executable and the self-file made from both.
TEST_F(MervokCommand, TheDefaultDiagnosisDiskette) {
    const Bytes image = testsupport::readFile(MERVOK_DIAGNOSIS_IMAGE);
    ASSERT_EQ(image.size(), 737280u) << MERVOK_DIAGNOSIS_IMAGE;
    testsupport::writeFile(path("BARE.EXE"), testsupport::bareExecutable(4928));
    ASSERT_EQ(run({"pack", MERVOK_DIAGNOSIS_IMAGE, "-o", path("SELF.EXE"), "--exe", path("BARE.EXE")}).status, 0);
    const Outcome outcome = run({"inspect", path("SELF.EXE")});
    EXPECT_EQ(outcome.status, 0);
    for (const char* line : {
             "  Bytes per sector    512\n",
             "  Sectors per cluster 2\n",
             "  Reserved sectors    1\n",
             "  FATs                2 of 3 sectors\n",
             "  Root entries        112\n",
             "  Total sectors       1,440\n",
             "  Media descriptor    0xF9\n",
             "  Sectors per track   9\n",
             "  Heads               2\n",
             "  Diskette check      the layout of a 3.5-inch 720 KB diskette\n",
             "  Volume label        DIAGNOSE\n",
             "  LEESMIJ.TXT   ---A-  ",
         }) {
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << outcome.out;
    }
}

// Compares the self-file from the build with its two ingredients, and then with what pack makes of
// them, so that the build and the command cannot drift apart unnoticed.
TEST_F(MervokCommand, TheBuiltSelfFile) {
    const Outcome inspected = run({"inspect", MERVOK_SELF_FILE});
    EXPECT_EQ(inspected.status, 0) << inspected.out;
    EXPECT_NE(inspected.out.find("LEESMIJ.TXT"), std::string::npos);
    EXPECT_EQ(run({"extract", MERVOK_SELF_FILE, "-o", path("back.img")}).status, 0);
    EXPECT_EQ(testsupport::readFile(path("back.img")), testsupport::readFile(MERVOK_DIAGNOSIS_IMAGE));
    // The bare executable alone is what the DOS program calls too small (exit code 3).
    const Outcome bare = run({"inspect", MERVOK_BARE_EXE});
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.out.find("exit code 3"), std::string::npos);
    EXPECT_NE(bare.out.find(" (the bare MERVOK executable, without an image): neither"), std::string::npos) << bare.out;
    const Bytes self = testsupport::readFile(MERVOK_SELF_FILE);
    const Bytes executable = testsupport::readFile(MERVOK_BARE_EXE);
    // Must hold before the comparison below: std::equal with three iterators takes the second
    // range to be at least as long as the first and would read past the end of a shorter
    // self-file.
    ASSERT_EQ(self.size(), executable.size() + 737280);
    EXPECT_TRUE(std::equal(executable.begin(), executable.end(), self.begin()));
    // Without --exe, pack takes the bare executable that the build put beside bin/.
    const Outcome packed = run({"pack", MERVOK_DIAGNOSIS_IMAGE, "-o", path("SELF.EXE")});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(testsupport::readFile(path("SELF.EXE")), self);
}

}  // namespace
