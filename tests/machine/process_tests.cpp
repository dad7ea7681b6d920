// A new process as DOS lays it out: the PSP with its default FCBs and command tail, and the
// environment block with the program's path.
#include "format/memory_control_block.h"
#include "format/program_segment_prefix.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/program_segment_prefix.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

using machinetest::quietOptions;
using machinetest::ScratchFolder;

// Creates processes in a modelled DOS machine and compares the bytes in its memory with the layout
// a DOS program expects. pspOf and environmentOf turn the segments noted in a process into
// comparable data: one overlays the PSP structure, the other copies the environment block at the
// size its control block gives. Both need a process to exist first. Options are filled in before
// the machine is constructed, because the refusals of a bad tail or program path come out of the
// constructor.
struct FcbCase {
    const char* tail;
    // As the FCB stores it: 0 when the tail names no drive, 1 for A:, 2 for B:, 3 for C:.
    uint8_t firstDrive;
    const char* firstName;  // 8 characters, blank-padded
    const char* firstExtension;
    uint8_t secondDrive;
    const char* secondName;
};

// The result is a view into the machine's memory, not a copy, so it must not outlive the machine.
const format::ProgramSegmentPrefix& pspOf(machine::Machine& dos, const machine::Process& process) {
    return *reinterpret_cast<const format::ProgramSegmentPrefix*>(
        dos.memory().span(process.psp, 0, sizeof(format::ProgramSegmentPrefix)));
}

class DefaultFcbTest : public ::testing::TestWithParam<FcbCase> {};

TEST_P(DefaultFcbTest, ParsedFromTheCommandTailAsDosParsesIt) {
    const FcbCase& c = GetParam();
    ScratchFolder folder;
    machine::Machine dos(quietOptions(folder));
    const machine::Process& process = dos.createProcess(c.tail, 16);
    const format::ProgramSegmentPrefix& psp = pspOf(dos, process);

    EXPECT_EQ(psp.firstBlock.drive, c.firstDrive);
    // FCB fields have no closing NUL, so the length is given explicitly and the padding blanks
    // take part in the comparison.
    EXPECT_EQ(std::string(psp.firstBlock.name, 8), c.firstName);
    EXPECT_EQ(std::string(psp.firstBlock.extension, 3), c.firstExtension);
    EXPECT_EQ(psp.secondBlock.drive, c.secondDrive);
    EXPECT_EQ(std::string(psp.secondBlock.name, 8), c.secondName);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, DefaultFcbTest,
                         ::testing::Values(FcbCase{"", 0, "        ", "   ", 0, "        "},
                                           FcbCase{" B:", 2, "        ", "   ", 0, "        "},
                                           FcbCase{" b:", 2, "        ", "   ", 0, "        "},
                                           FcbCase{" b", 0, "B       ", "   ", 0, "        "},
                                           FcbCase{" A:BOOT", 1, "BOOT    ", "   ", 0, "        "},
                                           FcbCase{" X B:", 0, "X       ", "   ", 2, "        "},
                                           FcbCase{"   \tc:", 3, "        ", "   ", 0, "        "},
                                           FcbCase{" mervok.exe a:disk", 0, "MERVOK  ", "EXE", 1, "DISK    "},
                                           FcbCase{" verylongname.text", 0, "VERYLONG", "TEX", 0, "        "},
                                           FcbCase{" AB*.?", 0, "AB??????", "?  ", 0, "        "},
                                           FcbCase{" ,b", 0, "B       ", "   ", 0, "        "}),
                         [](const ::testing::TestParamInfo<FcbCase>& info) {
                             return "Tail" + std::to_string(info.index);
                         });

TEST(ProgramSegmentPrefix, HoldsTheCommandTailTopOfMemoryAndEnvironment) {
    ScratchFolder folder;
    machine::Options options = quietOptions(folder);
    options.arguments = {"b:", "second"};
    machine::Machine dos(options);
    const machine::Process& process = dos.createProcess(32);
    const format::ProgramSegmentPrefix& psp = pspOf(dos, process);

    EXPECT_EQ(psp.terminateCall[0], 0xCD);
    EXPECT_EQ(psp.terminateCall[1], 0x20);
    // Top of memory follows the block the process was given, not the extent it asked for; the
    // extent is the PSP's 16 paragraphs plus the 32 requested.
    EXPECT_EQ(psp.memoryTop, process.psp + process.blockParagraphs);
    EXPECT_EQ(psp.environment, process.environment);
    // One blank, "b:", another blank and "second" make 1 + 2 + 1 + 6 = 10; the closing CR is
    // stored but not counted.
    EXPECT_EQ(psp.tailLength, 10);
    EXPECT_EQ(std::string(psp.tail, 11), " b: second\r");
    EXPECT_EQ(process.extentParagraphs, 16 + 32);
}

TEST(ProgramSegmentPrefix, RefusesATailLongerThanDosTakes) {
    ScratchFolder folder;
    machine::Options options = quietOptions(folder);
    options.arguments = {std::string(125, 'x')};  // with its leading blank, 126: the most
    EXPECT_NO_THROW(machine::Machine{options});
    // With its blank this tail has 127 characters; the count byte and the CR would make 129 bytes,
    // one more than the PSP's 128 from offset 80h on.
    options.arguments = {std::string(126, 'x')};
    EXPECT_THROW(machine::Machine{options}, machine::ConfigurationError);
}

// The environment block's bytes, as far as its control block says it reaches.
std::string environmentOf(machine::Machine& dos) {
    const machine::Process& process = dos.process();
    // The control block is the one paragraph in front of the block it describes, and its size does
    // not count itself.
    const uint16_t paragraphs =
        dos.memory().word(uint16_t(process.environment - 1), offsetof(format::MemoryControlBlock, paragraphs));
    const uint8_t* bytes = dos.memory().span(process.environment, 0, paragraphs * 16u);
    return std::string(reinterpret_cast<const char*>(bytes), paragraphs * 16u);
}

TEST(Environment, FromDos3OnCarriesTheCountWordAndTheProgramsFullPath) {
    ScratchFolder folder;
    folder.put("tools/mervok.exe", {0});
    machine::Options options = quietOptions(folder);
    options.programPath = (folder.path() / "tools/mervok.exe").string();
    machine::Machine dos(options);
    dos.createProcess(16);

    // An array, so that sizeof counts past the embedded NULs. The second NUL after PATH ends the
    // variable list; then come the count word 1, low byte first, and the path.
    const char layout[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\x01\0C:\\TOOLS\\MERVOK.EXE";
    const std::string expected(layout, sizeof layout);  // the closing NUL included
    const std::string block = environmentOf(dos);
    // The contents take 55 bytes here, which rounds up to four paragraphs, 64 bytes.
    EXPECT_EQ(block.size(), (expected.size() + 15) / 16 * 16) << "the block is as large as its contents";
    EXPECT_EQ(block.substr(0, expected.size()), expected);
    EXPECT_EQ(dos.memory().byte(uint16_t(dos.process().environment - 1), 0), 'M');
    EXPECT_EQ(dos.memory().word(uint16_t(dos.process().environment - 1), 1), dos.process().psp);
}

TEST(Environment, BeforeDos3EndsWithTheEmptyString) {
    ScratchFolder folder;
    machine::Options options = quietOptions(folder);
    options.version = {2, 11};
    options.environmentVariables = {"PATH=C:\\"};
    machine::Machine dos(options);
    dos.createProcess(16);
    // The length cuts the literal to one paragraph: 8 characters, the NUL that ends them, the NUL
    // of the empty string, and 6 bytes of zero fill. No count word follows.
    EXPECT_EQ(environmentOf(dos), std::string("PATH=C:\\\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(Environment, TakesAnExactPathInPlaceOfTheProgramsOwn) {
    ScratchFolder folder;
    machine::Options options = quietOptions(folder);
    options.environmentVariables = {};
    options.environmentProgramPath = "c:\\tools\\disk.exe";
    machine::Machine dos(options);
    dos.createProcess(16);
    // Even without variables two NULs precede the count word. The given path keeps its lower case,
    // unlike one derived from the program's file.
    EXPECT_EQ(environmentOf(dos).substr(0, 22), std::string("\0\0\x01\0c:\\tools\\disk.exe\0", 22));
}

TEST(Environment, RefusesAProgramOutsideDriveC) {
    ScratchFolder folder, elsewhere;
    elsewhere.put("MERVOK.EXE", {0});
    machine::Options options = quietOptions(folder);
    options.programPath = (elsewhere.path() / "MERVOK.EXE").string();
    EXPECT_THROW(machine::Machine{options}, machine::ConfigurationError);
}

}  // namespace

namespace {

// A program named *.COM without the MZ signature is loaded as DOS loads a .COM program; under an
// .EXE name the same bytes stay a malformed executable.
TEST(ComProgram, LoadsBehindThePspWithTheWholeSegmentAndAZeroWordOnTheStack) {
    ScratchFolder folder;
    const std::vector<uint8_t> program = {0x9C, 0x58, 0xCD, 0x20, 0x5A};
    machine::Options options = quietOptions(folder);
    options.programDosPath = "C:\\TOOLS\\DIAG.com";
    machine::Machine dos(options);
    const machine::Registers entry = dos.loadExecutable(program);
    const machine::Process& process = dos.process();

    EXPECT_EQ(entry.cs, process.psp);
    EXPECT_EQ(entry.ds, process.psp);
    EXPECT_EQ(entry.es, process.psp);
    EXPECT_EQ(entry.ss, process.psp);
    EXPECT_EQ(entry.ip, 0x100);
    EXPECT_EQ(entry.sp(), 0xFFFE);
    EXPECT_EQ(dos.memory().word(process.psp, 0xFFFE), 0);
    EXPECT_EQ(
        std::memcmp(dos.memory().span(process.psp, 0x100, uint32_t(program.size())), program.data(), program.size()),
        0);
    EXPECT_EQ(dos.memory().word(process.psp, 0), 0x20CD) << "INT 20h at the PSP's start";

    options.programDosPath = "C:\\TOOLS\\DIAG.EXE";
    machine::Machine exe(options);
    EXPECT_THROW(exe.loadExecutable(program), machine::Fault);

    options.programDosPath = "C:\\BIG.COM";
    machine::Machine big(options);
    EXPECT_THROW(big.loadExecutable(std::vector<uint8_t>(0xFF00, 0x90)), machine::Fault)
        << "a .COM program must leave room for its stack word in the segment";
}

}  // namespace
