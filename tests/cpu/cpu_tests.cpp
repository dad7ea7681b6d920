// The CPU front door: real DOS executables on the emulated CPU, with the machine behind them.
#include "cpu/run_program.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

namespace {

using machinetest::Bytes;
using machinetest::executable;
using machinetest::ExecutableLayout;
using machinetest::ScratchFolder;

// The code of programs/NAME.s, assembled at build time; it starts at offset 0 of the load image.
Bytes assembled(const std::string& name) {
    // This is bare code without an MZ header, so the tests wrap it with executable() before
    // running it.
    return machinetest::readFile(std::filesystem::path(MERVOK_TEST_PROGRAMS) / (name + ".bin"));
}

// A 386 and a short instruction limit.
constexpr cpu::Settings TestSettings{cpu::CpuModel::Intel386, 1'000'000};

// Runs the executable `program` from drive C: of `folder`, the options adjusted by `adjust`.
cpu::RunResult run(const ScratchFolder& folder, const Bytes& program,
                   const std::function<void(machine::Options&)>& adjust = {},
                   const cpu::Settings& settings = TestSettings) {
    machine::Options options = machinetest::quietOptions(folder);
    options.programPath = folder.put("PROGRAM.EXE", program).string();
    // Runs last, so that it can replace any option set above. The default is an empty function,
    // and calling that would throw.
    if (adjust) adjust(options);
    return cpu::runProgram(options, settings);
}

TEST(CpuFrontDoor, RunsAProgramThatDisplaysAndExits) {
    ScratchFolder folder;
    const cpu::RunResult outcome = run(folder, executable(assembled("display")));
    ASSERT_EQ(outcome.ending, cpu::Ending::Exited) << outcome.message;
    EXPECT_EQ(outcome.exitStatus, 42);
    EXPECT_EQ(outcome.output, "Blok \xB1\xDB klaar\r\n\a");
    // Must stop the test here if it fails, because the next lines index both entries.
    ASSERT_EQ(outcome.trace.size(), 2u);
    // The 16 bytes are 5 for "Blok ", 2 block characters, 6 for " klaar" and 3 for CR, LF and BEL.
    // The output holds them raw, while the trace spells the unprintable ones as escapes.
    EXPECT_EQ(outcome.trace[0], "21h/09h display bytes=16 text=\"Blok \\xB1\\xDB klaar\\r\\n\\a\"");
    EXPECT_EQ(outcome.trace[1], "21h/4Ch terminate code=42");
}

TEST(CpuFrontDoor, EndsThroughInt20) {
    ScratchFolder folder;
    const cpu::RunResult outcome = run(folder, executable(assembled("terminate")));
    EXPECT_EQ(outcome.ending, cpu::Ending::Exited);
    // INT 20h carries no exit code, so the status has to be 0.
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.trace, std::vector<std::string>{"20h terminate code=0"});
}

TEST(CpuFrontDoor, GivesTheKeysAndStopsWhenTheyRunOut) {
    ScratchFolder folder;
    const Bytes program = executable(assembled("keys"));
    const cpu::RunResult two = run(folder, program, [](machine::Options& options) { options.keys = "\x01\x02"; });
    EXPECT_EQ(two.exitStatus, 3);

    const cpu::RunResult one = run(folder, program, [](machine::Options& options) { options.keys = "\x05"; });
    EXPECT_EQ(one.ending, cpu::Ending::MachineFault);
    EXPECT_EQ(one.exitStatus, 125);
    // The segment is left open in the pattern, since it depends on where the program was loaded;
    // the offset is fixed by the code itself.
    EXPECT_TRUE(std::regex_search(one.message, std::regex("^INT 21h/07h at [0-9A-F]{4}:0008: no key left")))
        << one.message;

    // Without --keys and with no terminal on standard input there is no key at all.
    const cpu::RunResult none = run(folder, program);
    EXPECT_EQ(none.exitStatus, 125);
    EXPECT_NE(none.message.find("standard input is not a terminal"), std::string::npos) << none.message;
}

TEST(CpuFrontDoor, AbsoluteDiskWriteLeavesTheCallersFlagsOnTheStack) {
    ScratchFolder folder;
    const Bytes diskette = machinetest::formattedDiskette(testsupport::Layout720);
    const std::filesystem::path image = folder.put("a.img", diskette);
    const Bytes program = executable(assembled("disk_write"));

    // Bits: 2 bytes left on the stack (20h), the pushed carry set as the caller had it (02h), no
    // carry after the call.
    const cpu::RunResult written =
        run(folder, program, [&](machine::Options& options) { options.driveImages[0] = image.string(); });
    ASSERT_EQ(written.ending, cpu::Ending::Exited) << written.message;
    EXPECT_EQ(written.exitStatus, 0x22);
    Bytes expected = diskette;
    // Sector 5 covers bytes 2560 to 3071 of the image. The rest of `expected` is still the
    // diskette as it was formatted, so a stray write elsewhere fails the comparison too.
    std::fill(expected.begin() + 5 * 512, expected.begin() + 6 * 512, 0xA5);
    EXPECT_TRUE(machinetest::readFile(image) == expected) << "sector 5 written, nothing else";
    EXPECT_EQ(written.trace[0], "26h write drive=0 sectors=1 first=5 -> ok");

    // Write-protected: carry set and AX = 0300h (0Bh), the flags still on the stack.
    const std::filesystem::path fresh = folder.put("b.img", diskette);
    // Uses a fresh copy, because the run above has changed a.img on the host. The status is again
    // 20h for the two bytes on the stack, now with 0Bh added, which makes 2Bh.
    const cpu::RunResult refused = run(folder, program, [&](machine::Options& options) {
        options.driveImages[0] = fresh.string();
        options.writeProtected[0] = true;
    });
    EXPECT_EQ(refused.exitStatus, 0x2B);
    EXPECT_TRUE(machinetest::readFile(fresh) == diskette);
}

// The budget: each instruction 1, and each DOS call 10 for every byte of host work it did,
// counted once it is done. With exactly the budget a program needs it ends; one less stops it.
TEST(CpuFrontDoor, ChargesTheHostWorkOfEachCallToTheBudget) {
    ScratchFolder folder;
    const Bytes diskette = machinetest::formattedDiskette(testsupport::Layout720);
    struct Case {
        const char* name;
        const char* program;
        bool writeProtected;
        uint64_t needed;  // instructions and charges
        uint64_t charged;
        int exitStatus;
    };
    // The budgets come to 7 + 160 = 167, 21 + 5120 = 5141 and 25. The refused write moves no data
    // and so costs only its instructions. A change to the assembled programs changes the first
    // numbers.
    const Case cases[] = {
        {"16 bytes displayed", "display", false, 7 + 16 * 10, 16 * 10, 42},
        {"one sector written", "disk_write", false, 21 + 512 * 10, 512 * 10, 0x22},
        {"a write refused", "disk_write", true, 25, 0, 0x2B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto adjust = [&](machine::Options& options) {
            // run() calls this each time, so both runs of a case begin with an unwritten diskette.
            // Otherwise the second would start from what the first left behind.
            options.driveImages[0] = folder.put("a.img", diskette).string();
            options.writeProtected[0] = c.writeProtected;
        };
        const Bytes program = executable(assembled(c.program));
        const cpu::RunResult enough = run(folder, program, adjust, cpu::Settings{cpu::CpuModel::Intel386, c.needed});
        EXPECT_EQ(enough.ending, cpu::Ending::Exited) << enough.message;
        EXPECT_EQ(enough.exitStatus, c.exitStatus);
        const cpu::RunResult oneShort =
            run(folder, program, adjust, cpu::Settings{cpu::CpuModel::Intel386, c.needed - 1});
        EXPECT_EQ(oneShort.ending, cpu::Ending::MachineFault);
        // The end of the message depends on the charges: a run without any is suspected of
        // looping, one with charges names their sum, such as 160 for the display case.
        const std::string ending = c.charged == 0
                                       ? " (a runaway loop?)"
                                       : " (" + std::to_string(c.charged) + " charged for the host work of DOS calls)";
        EXPECT_TRUE(
            std::regex_search(oneShort.message, std::regex("^instruction limit of " + std::to_string(c.needed - 1) +
                                                           " reached at [0-9A-F]{4}:[0-9A-F]{4} ")))
            << oneShort.message;
        // Compares the tail of the message. The minimum keeps the unsigned subtraction from
        // wrapping when the message is shorter than the expected ending: with 10 and 20 characters
        // it starts at 0 and the comparison simply fails.
        EXPECT_EQ(oneShort.message.substr(oneShort.message.size() - std::min(oneShort.message.size(), ending.size())),
                  ending);
    }
}

TEST(CpuFrontDoor, PushfShowsTheChosenCpu) {
    ScratchFolder folder;
    const Bytes program = executable(assembled("flags"));
    // The values match bits 12 to 15 of the flags word, seen in its high byte. An 8086 always
    // shows them set (F0h), a 286 in real mode clear (00h), and a 386 lets all but bit 15 be set
    // (70h).
    const std::pair<cpu::CpuModel, int> cases[] = {
        {cpu::CpuModel::Intel8086, 0xF0}, {cpu::CpuModel::Intel286, 0x00}, {cpu::CpuModel::Intel386, 0x70}};
    for (const auto& [model, bits] : cases) {
        const cpu::RunResult outcome = run(folder, program, {}, cpu::Settings{model, TestSettings.maxInstructions});
        EXPECT_EQ(outcome.exitStatus, bits) << int(model) << " " << outcome.message;
    }
}

// How deep the stack went: flags.s pushes one word at a time, terminate.s nothing.
TEST(CpuFrontDoor, TellsTheLowestStackPointer) {
    ScratchFolder folder;
    for (const auto& [name, depth] : {std::pair<const char*, int>{"flags", 2}, {"terminate", 0}}) {
        const Bytes program = executable(assembled(name));
        // The header stores the word low byte first: FEh, FFh would give FFFEh. The shift binds
        // tighter than the OR, so no further parentheses are needed.
        const uint16_t start = uint16_t(program[0x10] | program[0x11] << 8);  // the header's SP
        const cpu::Settings measured{cpu::CpuModel::Intel386, TestSettings.maxInstructions, cpu::StackDepth::Measured};
        // A pushed word lowers SP by 2, and a popped one does not raise the lowest value again. A
        // program that pushes nothing must report the starting SP itself.
        EXPECT_EQ(run(folder, program, {}, measured).lowestStackPointer, start - depth) << name;
    }
}

TEST(CpuFrontDoor, StartsAnExeAsDosDoes) {
    ScratchFolder folder;
    // The word at offset 1 of the image gets the load segment added.
    const Bytes code = assembled("relocation");
    // The entry {1, 0} is offset 1 in segment 0 of the image. The second run, without it, proves
    // that the program really looks at the word and does not exit with 0 regardless.
    EXPECT_EQ(run(folder, executable(code, ExecutableLayout{0x20, 0xFFFF, {{1, 0}}})).exitStatus, 0);
    EXPECT_EQ(run(folder, executable(code)).exitStatus, 1) << "without the relocation the check fails";

    // DS = ES = PSP; AL and AH FFh where a parameter names a drive that does not exist.
    const Bytes entry = executable(assembled("entry_state"));
    // A bad drive in the first parameter gives 4, in the second 8, so "X:" with "B:" is 4 and "A:"
    // with "Q:" is 8. B: counts as an existing drive although this test puts no image in it.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 0}, {{"B:"}, 0}, {{"X:", "B:"}, 4}, {{"A:", "Q:"}, 8}};
    for (const auto& [arguments, bits] : cases) {
        const cpu::RunResult outcome =
            run(folder, entry, [&](machine::Options& options) { options.arguments = arguments; });
        EXPECT_EQ(outcome.exitStatus, bits) << outcome.message;
    }
}

TEST(CpuFrontDoor, StopsAFaultingProgramWith125AndSaysWhere) {
    ScratchFolder folder;
    struct Case {
        const char* program;
        const char* message;  // a pattern
    };
    // Offsets are exact because the code starts at 0 of its segment. The runaway pattern has no
    // end anchor, as more text follows the address there.
    const Case cases[] = {
        {"invalid_opcode", "^invalid instruction at [0-9A-F]{4}:0002$"},
        {"video_interrupt", "^INT 10h at [0-9A-F]{4}:0002: unsupported interrupt$"},
        {"unknown_function", "^INT 21h/2Ah at [0-9A-F]{4}:0002: unsupported DOS function$"},
        {"runaway", "^instruction limit of 10000 reached at [0-9A-F]{4}:0001"},
        {"far_read", "^memory fault: read .* at [0-9A-F]{4}:0006$"},
    };
    for (const Case& c : cases) {
        // The lower limit ends the runaway case quickly, and its pattern repeats the number, so
        // the two must change together.
        const cpu::RunResult outcome =
            run(folder, executable(assembled(c.program)), {}, cpu::Settings{cpu::CpuModel::Intel386, 10000});
        EXPECT_EQ(outcome.ending, cpu::Ending::MachineFault) << c.program;
        EXPECT_EQ(outcome.exitStatus, 125) << c.program;
        EXPECT_TRUE(std::regex_search(outcome.message, std::regex(c.message))) << c.program << ": " << outcome.message;
    }
}

TEST(CpuFrontDoor, RefusesAMalformedExecutable) {
    ScratchFolder folder;
    // Has one relocation, so that the table holds an entry for the cases below to damage.
    const Bytes good = executable(assembled("display"), ExecutableLayout{0x20, 0xFFFF, {{1, 0}}});
    // Returns a copy of the good file with one header word replaced, low byte first. `good` itself
    // is never changed, so each case made this way has a single altered word.
    auto changed = [&](size_t at, uint16_t value) {
        Bytes bytes = good;
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t(value >> 8);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    };
    // Sizes at offset 8 and 10 are in paragraphs of 16 bytes: a header of 1 is 16 bytes, less than
    // the 28 required, 100h is 4096 bytes, and A000h more of memory is 640 KB. Offset 30 is the
    // segment half of the first relocation, hence 0100:0001 in its message.
    const Case cases[] = {
        {"no signature", changed(0, 0x5858), "no MZ signature"},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 20), "fewer than an MZ header"},
        {"truncated", Bytes(good.begin(), good.end() - 1), "the file holds only"},
        {"no pages", changed(4, 0), "0 pages"},
        {"last page too full", changed(2, 600), "more than a page"},
        {"header past the end", changed(8, 0x100), "longer than the executable"},
        {"tiny header", changed(8, 1), "fewer than 28"},
        {"relocation table outside the header", changed(24, 0x30), "relocation table"},
        {"relocation outside the image", changed(30, 0x100), "relocation 1 at 0100:0001 lies outside"},
        {"entry outside the image", changed(20, 0x4000), "entry point 0000:4000 lies outside"},
        {"more memory than there is", changed(10, 0xA000), "not enough memory"},
    };
    for (const Case& c : cases) {
        const cpu::RunResult outcome = run(folder, c.file);
        EXPECT_EQ(outcome.exitStatus, 125) << c.name;
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << c.name << ": " << outcome.message;
        // An empty trace shows that the refusal came before the program made any DOS call.
        EXPECT_TRUE(outcome.trace.empty()) << c.name;
    }
}

TEST(CpuFrontDoor, ReportsASetupThatCannotRun) {
    ScratchFolder folder;
    // Builds the options without run(), which would put a program in the folder; here the path has
    // to name a file that does not exist.
    machine::Options options = machinetest::quietOptions(folder);
    options.programPath = (folder.path() / "MISSING.EXE").string();
    EXPECT_EQ(cpu::runProgram(options, TestSettings).ending, cpu::Ending::SetupError);

    const cpu::RunResult noImage = run(folder, executable(assembled("display")), [&](machine::Options& o) {
        o.driveImages[0] = (folder.path() / "none.img").string();
    });
    EXPECT_EQ(noImage.ending, cpu::Ending::SetupError);
    // A setup that cannot start gives 2, which keeps it apart from the 125 of a malformed
    // executable or a faulting program.
    EXPECT_EQ(noImage.exitStatus, 2);
    EXPECT_NE(noImage.message.find("none.img"), std::string::npos) << noImage.message;
}

// The real DOS program, without an image behind it: it shrinks its memory, shows its banner and
// stops because its file is too small to carry a diskette.
TEST(RealProgram, RunsAndShowsItsBanner) {
    ScratchFolder folder;
    // The file brings its own MZ header, so it is run as it is and not wrapped by executable().
    const cpu::RunResult outcome = run(folder, machinetest::readFile(MERVOK_BARE_EXE));
    ASSERT_EQ(outcome.ending, cpu::Ending::Exited) << outcome.message;
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.output.find("MERVOK - "), std::string::npos);
    EXPECT_NE(outcome.output.find("15/05/1995"), std::string::npos);
    EXPECT_NE(outcome.output.find("in station A:"), std::string::npos);
    ASSERT_FALSE(outcome.trace.empty());
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix: 0 on a match, npos otherwise.
    EXPECT_EQ(outcome.trace[0].rfind("21h/4Ah resize", 0), 0u) << outcome.trace[0];
}

}  // namespace
