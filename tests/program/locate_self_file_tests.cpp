// Locating the self-file in the host build, against environment blocks laid into the DOS
// machine's memory by hand.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "format/memory_control_block.h"
#include "machine/machine.h"
#include "program/dos/hosted/hosted.h"
#include "program/image/image.h"
#include "program/run/run.h"
#include "program/run/state.h"

namespace {

struct Case {
    const char* name;
    std::string block;    // the environment block's bytes from its first; more may follow
    uint16_t paragraphs;  // what its memory control block says
    uint8_t dosMajor;
    std::string expected;  // SelfPath afterwards
};

// Test names say which case failed; the bytes of a case are not worth printing.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string repeat(char c, size_t count) { return std::string(count, c); }

class LocateSelfFile : public ::testing::TestWithParam<Case> {};

TEST_P(LocateSelfFile, CopiesThePathOrLeavesSelfPathEmpty) {
    const Case& c = GetParam();
    machine::Options options;
    options.echoOutput = false;
    options.version.major = c.dosMajor;
    machine::Machine machine(options);
    const machine::Process& process = machine.createProcess(300);
    const machine::Segment environment = process.environment;
    for (size_t i = 0; i < c.block.size(); ++i) {
        machine.memory().setByte(environment, static_cast<uint16_t>(i), static_cast<uint8_t>(c.block[i]));
    }
    machine.memory().setWord(environment - 1, offsetof(format::MemoryControlBlock, paragraphs), c.paragraphs);

    run::resetForNextRun();
    run::State.Environment = environment;
    dos::hosted::attach(machine);
    image::locateSelfFile();
    dos::hosted::detach();

    const std::string path(run::State.SelfPath);
    EXPECT_EQ(path, c.expected);
    // Nothing but the path and its NUL is written.
    for (size_t i = path.size(); i < run::SelfPathBytes; ++i) ASSERT_EQ(run::State.SelfPath[i], 0) << i;
}

const std::string Variables = std::string("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\x01\0", 35);
const std::string Long127 = "C:\\" + repeat('D', 124);

INSTANTIATE_TEST_SUITE_P(
    EnvironmentBlocks, LocateSelfFile,
    ::testing::Values(
        Case{"UpperCase", Variables + std::string("c:\\tools\\mervok.exe\0", 20), 8, 5, "C:\\TOOLS\\MERVOK.EXE"},
        Case{"CodePageLettersUnchanged", Variables + std::string("C:\\K\x84S.EXE\0", 11), 8, 3, "C:\\K\x84S.EXE"},
        Case{"Dos2LeavesItEmpty", Variables + std::string("C:\\MERVOK.EXE\0", 14), 8, 2, ""},
        Case{"Exactly127Bytes", Variables + Long127 + '\0', 12, 5, Long127},
        Case{"128BytesAreCut", Variables + Long127 + "E" + '\0', 12, 5, Long127},
        // The block ends right behind the 127th byte: no more is read, none is needed.
        Case{"127BytesFillingTheBlock", std::string("NAME=VALUE123\0\0\x01\0", 17) + Long127, 9, 5, Long127},
        Case{"LimitZero", Variables + std::string("C:\\MERVOK.EXE\0", 14), 0, 5, ""},
        Case{"LimitWrapsToZero", Variables + std::string("C:\\MERVOK.EXE\0", 14), 4096, 5, ""},
        // One paragraph whose last byte is the first NUL of the only pair: its second NUL lies
        // behind the limit.
        Case{"PairAtTheLimit", std::string("ABCDEFGHIJKLMNO\0\0\x01\0C:\\X.EXE\0", 29), 1, 5, ""},
        Case{"PairJustInside", std::string("ABCDEFGHIJKLMN\0\0\x01\0C:\\X.EXE\0", 28), 2, 5, "C:\\X.EXE"},
        // No variables: the empty list as one NUL before the count word, or as two.
        Case{"EmptyListOneNul", std::string("\0\x01\0C:\\MERVOK.EXE\0", 17), 2, 5, "C:\\MERVOK.EXE"},
        Case{"EmptyListTwoNuls", std::string("\0\0\x01\0C:\\MERVOK.EXE\0", 18), 2, 5, "C:\\MERVOK.EXE"},
        Case{"EmptyPath", Variables + std::string("\0", 1), 8, 5, ""},
        // The path's NUL lies beyond the block as its control block measures it: nothing past
        // the block is read, though a NUL stands right behind it.
        Case{"PathRunsPastTheBlock", Variables + "C:\\TOOLS\\" + repeat('L', 40) + std::string(".EXE\0", 5), 4, 5, ""},
        Case{"NoPairAtAll", repeat('A', 64), 4, 5, ""},
        // The largest block whose size survives in 16 bits, 4,095 paragraphs (65,520 bytes), filled
        // to its last byte: a path whose NUL is that byte is found; one byte further, or a pair in
        // the last two bytes, and SelfPath stays empty (no position wraps to the block's start).
        Case{"PathEndsInTheLastByteOfTheLargestBlock", repeat('A', 0xFFE3) + std::string("\0\0\x01\0C:\\X.EXE\0", 13),
             4095, 5, "C:\\X.EXE"},
        Case{"PathEndsPastTheLargestBlock", repeat('A', 0xFFE4) + std::string("\0\0\x01\0C:\\X.EXE", 12), 4095, 5, ""},
        Case{"PairInTheLastBytesOfTheLargestBlock",
             std::string("C:\\X.EXE\0", 9) + repeat('A', 0xFFE5) + std::string("\0\0", 2), 4095, 5, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
