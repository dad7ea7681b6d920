// The real MERVOK.EXE in the DOS machine: start-up, the choice of drive, the banner, the memory
// shrink and the transfer buffer, the CPU test that comes before everything, and the room on the
// stack.
#include <gtest/gtest.h>

#include <regex>

#include "program/console/messages.h"
#include "tests/system/system_test_support.h"

namespace systemtest {
namespace {

class RunSpine : public ::testing::Test {
protected:
    ScratchFolder scratch;
};

// The first parameter, as DOS parses it into the first default FCB, chooses the drive. A wrong
// diskette in both drives ends the run right after the diskette query, so every case shows the
// banner, the prompt tail and the drive number the query went to, and nothing is written.
TEST_F(RunSpine, FirstParameterChoosesTheDrive) {
    struct Case {
        std::vector<std::string> arguments;
        char drive;
    };
    const Case cases[] = {
        {{}, 'A'},         {{"B:"}, 'B'}, {{"b:"}, 'B'}, {{"B"}, 'B'}, {{"b"}, 'B'},       {{"BOOT"}, 'B'},
        {{"A:BOOT"}, 'B'}, {{"A:"}, 'A'}, {{"C:"}, 'A'}, {{"X"}, 'A'}, {{"X", "B:"}, 'A'},
    };
    const auto program = scratch.put("MERVOK.EXE", selfFile(carriedImage(Layout720)));
    const auto wrong = scratch.put("wrong.img", usedDiskette(Layout144));
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments) joined += argument + " ";
        SCOPED_TRACE("parameters: " + joined);
        machine::Options options = optionsFor(scratch, program);
        options.arguments = c.arguments;
        options.driveImages[0] = options.driveImages[1] = wrong.string();
        options.keys = "\r";
        const FinishedRun result = run(options);
        EXPECT_EQ(result.exitStatus(), 16);
        EXPECT_EQ(result.output().substr(0, bannerFor(c.drive).size()), bannerFor(c.drive));
        EXPECT_NE(result.output().find(std::string(" in drive ") + c.drive + ": en toets"), std::string::npos);
        ASSERT_EQ(result.calls("21h/36h").size(), 1u);
        EXPECT_EQ(result.calls("21h/36h")[0].find(std::string("drive=") + (c.drive == 'A' ? "1" : "2")),
                  std::string("21h/36h diskfree ").size());
        EXPECT_TRUE(result.calls("26h").empty());
    }
}

TEST_F(RunSpine, BannerForDriveAEndsWithTheOptionHintForDriveBWithout) {
    const std::string a = bannerFor('A'), b = bannerFor('B');
    EXPECT_NE(a.find("Geef de optie B: mee"), std::string::npos);
    EXPECT_EQ(b.find("Geef de optie B: mee"), std::string::npos);
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 22);
    EXPECT_EQ(std::count(b.begin(), b.end(), '\n'), 21);

    // The bare executable prints exactly the banner, then ends: it carries no image.
    const auto program = scratch.put("MERVOK.EXE", bareExecutable());
    machine::Options options = optionsFor(scratch, program);
    EXPECT_EQ(run(options).output(), a + text(console::MsgNoImage));
    options.arguments = {"B:"};
    EXPECT_EQ(run(options).output(), b + text(console::MsgNoImage));
}

TEST_F(RunSpine, MemoryShrinksBeforeTheBufferIsAllocated) {
    const auto program = scratch.put("MERVOK.EXE", bareExecutable());
    const FinishedRun result = run(optionsFor(scratch, program));
    ASSERT_EQ(result.exitStatus(), 3);
    const int resize = result.firstCall("21h/4Ah"), allocate = result.firstCall("21h/48h");
    ASSERT_GE(resize, 0);
    ASSERT_GT(allocate, resize);
    // The PSP (16 paragraphs) and the load image (the executable less its 512-byte header),
    // plus one paragraph.
    const size_t paragraphs = 16 + (bareExecutable().size() - 512 + 15) / 16 + 1;
    EXPECT_NE(result.outcome.trace[resize].find(" paragraphs=" + std::to_string(paragraphs) + " -> ok"),
              std::string::npos)
        << result.outcome.trace[resize];
    EXPECT_NE(result.outcome.trace[allocate].find("paragraphs=576 -> segment="), std::string::npos);
    EXPECT_LT(result.firstCall("21h/09h"), result.firstCall("21h/30h")) << "the banner before locating";
    EXPECT_LT(result.firstCall("21h/30h"), allocate) << "locating before the buffer";
    EXPECT_LT(allocate, result.firstCall("21h/3Dh")) << "the buffer before the self-file is opened";
}

TEST_F(RunSpine, AllocationFailureEndsTheRunWithErrorCodeShown) {
    const auto program = scratch.put("MERVOK.EXE", selfFile(carriedImage(Layout720)));
    machine::Options options = optionsFor(scratch, program);
    options.faults.allocateError = 8;
    const FinishedRun result = run(options);
    EXPECT_EQ(result.exitStatus(), 23);
    EXPECT_EQ(result.output(), bannerFor('A') + "\r\n\aDOS-funktie 48H \"allocate memory\" mislukt (AX=0008h).\r\n"
                                                "Dit programma vereist ca.100 kilobytes vrij geheugen.\r\n");
    EXPECT_EQ(result.firstCall("21h/3Dh"), -1) << "the self-file is never opened";
}

// Where the linker map says the zero-initialised data, the run state, ends: in the stack area,
// below the stack.
uint16_t zeroDataEnd() {
    const Bytes map = readFile(MERVOK_BARE_MAP);
    std::smatch found;
    const std::string text(map.begin(), map.end());
    if (!std::regex_search(text, found, std::regex("0x([0-9a-f]+) +ZeroDataEnd = \\."))) {
        ADD_FAILURE() << "no ZeroDataEnd in " << MERVOK_BARE_MAP;
        return 0xFFFF;
    }
    return uint16_t(std::stoul(found[1].str(), nullptr, 16));
}

// The run state lies in the stack area's zero bytes, below the stack. Interrupt handlers and
// resident programs of a real PC push onto the program's stack as well, so every way a run ends
// keeps at least 512 bytes between the state's end and the deepest word the program pushed.
TEST_F(RunSpine, EveryRunLeaves512BytesOfStackAboveTheRunState) {
    struct Case {
        const char* name;
        void (*adjust)(machine::Options&);
        int exitStatus;
        const format::DisketteLayout& diskette = Layout720;
    };
    const Case cases[] = {
        {"normal end", [](machine::Options&) {}, 0},
        {"normal end on drive B", [](machine::Options& o) { o.arguments = {"B:"}; }, 0},
        {"no memory", [](machine::Options& o) { o.faults.allocateError = 8; }, 23},
        {"not found", [](machine::Options& o) { o.faults.openError = 2; }, 1},
        {"size", [](machine::Options& o) { o.faults.seekEndError = 6; }, 9},
        {"seek", [](machine::Options& o) { o.faults.seekStartError = 0x19; }, 17},
        {"trailer read",
         [](machine::Options& o) {
             o.faults.reads[1] = {false, 5};
         },
         2},
        {"Esc", [](machine::Options& o) { o.keys = "\x1b"; }, 18},
        {"invalid drive", [](machine::Options& o) { o.faults.diskFreeInvalid = true; }, 19},
        {"wrong diskette", [](machine::Options&) {}, 16, Layout144},
        {"chunk read",
         [](machine::Options& o) {
             o.faults.reads[2] = {true, 100};
         },
         2},
        {"write protected", [](machine::Options& o) { o.writeProtected[0] = true; }, 3},
    };
    const auto program = scratch.put("MERVOK.EXE", selfFile(carriedImage(Layout720)));
    const uint16_t stateEnd = zeroDataEnd();
    const uint16_t stackTop = uint16_t(bareExecutable()[0x10] | bareExecutable()[0x11] << 8);
    ASSERT_LT(stateEnd, stackTop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto diskette = scratch.put("diskette.img", testsupport::formattedDiskette(c.diskette));
        machine::Options options = optionsFor(scratch, program);
        options.driveImages[0] = options.driveImages[1] = diskette.string();
        options.keys = "\r";
        c.adjust(options);
        const FinishedRun result = run(options, cpu::CpuModel::Intel386, cpu::StackDepth::Measured);
        ASSERT_EQ(result.exitStatus(), c.exitStatus) << result.output();
        const uint16_t deepest = result.outcome.lowestStackPointer;
        EXPECT_LT(deepest, stackTop) << "the program pushed something";
        EXPECT_GE(deepest - stateEnd, 512) << "deepest use " << stackTop - deepest << " bytes";
    }
}

TEST_F(RunSpine, CpusBeforeThe386AreRefusedBeforeAnythingElse) {
    expectRefusedBeforeThe386(scratch, scratch.put("MERVOK.EXE", selfFile(carriedImage(Layout720))));
}

}  // namespace
}  // namespace systemtest
