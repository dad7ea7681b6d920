// `mervok run` against programs written to break it, and the host commands against inputs that
// are not what they should be. Each program is assembled here, at test time, from its source in
// the table, and runs through the built command as a user would run it: its exit status and
// message, its peak resident memory (from the finished child's resource usage, which counts the
// emulator's process too), its wall-clock time and what it writes are all checked.
#include "tests/support/diskette.h"
#include "tests/support/executable.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/scratch_folder.h"

#include "machine/options.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Finished;
using testsupport::ScratchFolder;

// No case may take longer than this, whatever it does; a hang is killed and fails.
constexpr std::chrono::seconds HardLimit{60};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Hostile : public ::testing::Test {
protected:
    // Runs `program` (MERVOK_BINARY, or nasm) with `arguments`, standard input empty.
    Finished spawn(const std::string& program, const std::vector<std::string>& arguments) {
        testsupport::Command command{program, arguments};
        command.timeLimit = HardLimit;
        const Finished finished = testsupport::run(command);
        if (finished.timedOut)
            ADD_FAILURE() << program << " ran longer than " << HardLimit.count() << " s and was killed";
        return finished;
    }

    Finished mervok(const std::vector<std::string>& arguments) { return spawn(MERVOK_BINARY, arguments); }

    // An MZ executable in the scratch folder around the flat code that nasm makes of `source`.
    std::string program(const std::string& name, const std::string& source) {
        const std::filesystem::path asmFile = scratch.path() / (name + ".asm"),
                                    binFile = scratch.path() / (name + ".bin");
        std::ofstream(asmFile) << "bits 16\norg 0\n" << source << "\n";
        const Finished assembled = spawn(MERVOK_NASM, {"-f", "bin", "-o", binFile.string(), asmFile.string()});
        EXPECT_EQ(assembled.status, 0) << name << ": " << assembled.err;
        const std::filesystem::path exe = scratch.path() / (name + ".exe");
        testsupport::writeFile(exe, testsupport::executable(testsupport::readFile(binFile)));
        return exe.string();
    }

    std::string path(const std::string& name) const { return (scratch.path() / name).string(); }

    ScratchFolder scratch{"mervok-hostile"};
};

// The boot sector of a 720 KB diskette that claims 65,535 sectors per FAT of 4,096 bytes (and
// enough sectors in all for them): reading that FAT would take 268 MB.
Bytes hugeFatDiskette() {
    Bytes image = testsupport::formattedDiskette(testsupport::Layout720);
    auto word = [&](size_t at, uint16_t value) {
        image[at] = uint8_t(value);
        image[at + 1] = uint8_t(value >> 8);
    };
    word(11, 4096);   // bytes per sector
    word(19, 0);      // total sectors: in the 32-bit field
    word(22, 65535);  // sectors per FAT
    const uint32_t total = 200000;
    for (int index = 0; index < 4; ++index) image[32 + size_t(index)] = uint8_t(total >> (8 * index));
    return image;
}

// A 1.44 MB diskette whose one FAT fills nearly all of it (2,800 of its 2,880 sectors), with 78
// clusters behind: each Get Disk Free Space reads 1.4 MB of the image.
Bytes wholeImageFatDiskette() {
    Bytes image = testsupport::formattedDiskette(testsupport::Layout144);
    image[16] = 1;   // one FAT
    image[17] = 16;  // root entries: one sector
    image[18] = 0;
    image[22] = uint8_t(2800);
    image[23] = uint8_t(2800 >> 8);
    return image;
}

TEST_F(Hostile, ProgramsEndWithTheirStatusAndMessageWithinBoundedMemoryTimeAndOutput) {
    testsupport::writeFile(path("HUGEFAT.IMG"), hugeFatDiskette());
    testsupport::writeFile(path("WHOLEFAT.IMG"), wholeImageFatDiskette());
    testsupport::writeFile(path("OVERLAY.BIN"), Bytes{0xB3, 0x02, 0xC3});  // mov bl, 2; ret

    // 64 KiB less one byte of text per call, at 10 instructions a byte.
    const char* const printLoop =
        "mov ax, 0x3000\nmov ds, ax\nmov byte [0xFFFF], '$'\nagain: mov ah, 9\nxor dx, dx\nint 21h\njmp again";
    constexpr uint64_t PrintCallBytes = 0xFFFF, DefaultBudget = 100'000'000;
    // The instruction budget charges a call after it ran: what a budget of N lets out is N / 10
    // bytes and the one call that passes it.
    const auto outputFor = [](uint64_t budget) { return budget / 10 + PrintCallBytes; };
    const char* const charged = " \\(\\d+ charged for the host work of DOS calls\\)\\n$";

    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> options;  // before the program
        int status;
        std::string message;  // a pattern for standard error
        long peakKilobytes;
        double seconds;                  // of processor time, at most (a hang: HardLimit)
        uint64_t writtenBytes;           // standard output and the trace file together, at most
        const char* traceEnd = nullptr;  // with --trace: a pattern for its last line
    };
    const Case cases[] = {
        {"debug register write",
         "mov eax, 0x3FF\nmov dr7, eax\nmov ax, 0x4C00\nint 21h",
         {},
         125,
         "^mervok run: machine fault: a write to a debug register \\(MOV DRn\\) at [0-9A-F]{4}:0006: not supported",
         64 * 1024,
         10,
         0},
        // Encodings that the emulator library aborts on while it translates them: only the child
        // process keeps the host alive.
        {"FF /3 with a register",
         "db 0xFF, 0xD8\nmov ax, 0x4C00\nint 21h",
         {"--max-instructions", "1"},
         125,
         "^mervok run: the CPU emulator aborted \\(signal 6, .*\\).*; last CS:IP known [0-9A-F]{4}:0000\\n$",
         64 * 1024,
         10,
         0},
        {"FF /5 with a register",
         "db 0xFF, 0xE8\nmov ax, 0x4C00\nint 21h",
         {},
         125,
         "^mervok run: the CPU emulator aborted .*tcg fatal error; last CS:IP known [0-9A-F]{4}:0000\\n$",
         64 * 1024,
         10,
         0},
        {"LOCK CMP",
         "db 0xF0, 0x38, 0x07\nmov ax, 0x4C00\nint 21h",
         {},
         125,
         "^mervok run: the CPU emulator aborted .*; last CS:IP known [0-9A-F]{4}:0000\\n$",
         64 * 1024,
         10,
         0},
        {"LOCK CMPSW",
         "db 0xF0, 0xA7\nmov ax, 0x4C00\nint 21h",
         {},
         125,
         "^mervok run: the CPU emulator aborted .*; last CS:IP known [0-9A-F]{4}:0000\\n$",
         64 * 1024,
         10,
         0},
        // The crash after some work: what the program wrote is out, the last CS:IP is the
        // instruction before the bad one.
        {"crash after output",
         "push cs\npop ds\nmov ah, 9\nmov dx, text\nint 21h\ndb 0xFF, 0xD8\ntext: db 'written$'",
         {},
         125,
         "^mervok run: the CPU emulator aborted .*; last CS:IP known [0-9A-F]{4}:0007\\n$",
         64 * 1024,
         10,
         7},
        // After a far return into the segment 256 bytes on, the jump there is at CS:0001 of the
        // new segment (CS:0101 of the old one, were CS not followed).
        {"crash after a far return",
         "mov ax, cs\nadd ax, 10h\npush ax\npush word 0\nretf\ntimes 100h-($-$$) db 0x90\nnop\njmp short bad\n"
         "bad: db 0xFF, 0xD8",
         {},
         125,
         "^mervok run: the CPU emulator aborted .*; last CS:IP known [0-9A-F]{4}:0001\\n$",
         64 * 1024,
         10,
         0},
        // Every call used to leave its trace line in memory: 1.2 GB for 30 million instructions.
        {"version call loop",
         "again: mov ah, 30h\nint 21h\njmp again",
         {"--max-instructions", "30000000"},
         125,
         "^mervok run: machine fault: instruction limit of 30000000 reached at [0-9A-F]{4}:0000 \\(a runaway "
         "loop\\?\\)\\n$",
         48 * 1024,
         40,
         0},
        // The same calls traced at the default budget: 1.5 GB of trace before the trace was bounded.
        // About ten seconds on an idle machine.
        {"version call loop traced",
         "again: mov ah, 30h\nint 21h\njmp again",
         {},
         125,
         "^mervok run: machine fault: instruction limit of 100000000 reached at [0-9A-F]{4}:[0-9A-F]{4} \\(a runaway "
         "loop\\?\\)\\n$",
         48 * 1024,
         25,
         machine::DefaultTraceLimitBytes + 64,
         "^cut after-line=[0-9]+ limit=67108864$"},
        // 64 KB of text per call, all of it kept in memory (as output and trace) before.
        {"display string loop",
         printLoop,
         {"--max-instructions", "2000"},
         125,
         "^mervok run: machine fault: instruction limit of 2000 reached",
         64 * 1024,
         30,
         outputFor(2000)},
        // Host work was not charged: 11.8 GB of output in 200 s at 3 million instructions.
        {"display string loop at 3 million",
         printLoop,
         {"--max-instructions", "3000000"},
         125,
         std::string("^mervok run: machine fault: instruction limit of 3000000 reached at [0-9A-F]{4}:[0-9A-F]{4}") +
             charged,
         64 * 1024,
         10,
         outputFor(3'000'000)},
        {"display string loop at the default budget",
         printLoop,
         {},
         125,
         std::string("^mervok run: machine fault: instruction limit of 100000000 reached") + ".*" + charged,
         64 * 1024,
         15,
         outputFor(DefaultBudget)},
        // Get Disk Free Space on a boot sector whose FAT alone is 268 MB: an invalid drive at once
        // (AL = FFh, which becomes the exit code).
        {"huge FAT",
         "mov ah, 36h\nmov dl, 1\nint 21h\nmov ah, 4Ch\nint 21h",
         {"--drive-a", path("HUGEFAT.IMG")},
         255,
         "^$",
         48 * 1024,
         10,
         0},
        // A valid FAT of 1.4 MB, read by every call: each one is charged for it.
        {"disk free space loop",
         "again: mov ah, 36h\nmov dl, 1\nint 21h\njmp again",
         {"--drive-a", path("WHOLEFAT.IMG")},
         125,
         std::string("^mervok run: machine fault: instruction limit of 100000000 reached") + ".*" + charged,
         48 * 1024,
         10,
         0},
        // One paragraph after another from DOS, then failing calls: each walks a chain that grows
        // to 20,000 control blocks, and pays for every block it looks at.
        {"memory chain walk",
         "mov ah, 4Ah\nmov bx, 40h\nint 21h\nmore: mov ah, 48h\nmov bx, 1\nint 21h\njnc more\n"
         "full: mov ah, 48h\nmov bx, 1\nint 21h\njmp full",
         {},
         125,
         std::string("^mervok run: machine fault: instruction limit of 100000000 reached") + ".*" + charged,
         48 * 1024,
         10,
         0},
        // 21h/3Fh reads new code over code that already ran: the new code runs (BL = 2).
        {"overlay over code that ran",
         "push cs\npop ds\ncall overlay\nmov ax, 3D00h\nmov dx, name\nint 21h\njc failed\nmov bx, ax\n"
         "mov ah, 3Fh\nmov cx, 3\nmov dx, overlay\nint 21h\njc failed\ncall overlay\nmov al, bl\nmov ah, 4Ch\nint 21h\n"
         "failed: mov ax, 4CFFh\nint 21h\noverlay: mov bl, 1\nret\nname: db 'OVERLAY.BIN', 0",
         {},
         2,
         "^$",
         48 * 1024,
         10,
         0},
        // A runaway loop with HLT bytes behind it is a runaway loop, and a HLT is a HLT.
        {"loop before HLT bytes",
         "again: jmp again\ntimes 16384 db 0xF4",
         {"--max-instructions", "1000"},
         125,
         "^mervok run: machine fault: instruction limit of 1000 reached at [0-9A-F]{4}:0000 \\(a runaway "
         "loop\\?\\)\\n$",
         48 * 1024,
         10,
         0},
        {"HLT",
         "nop\nhlt",
         {},
         125,
         "^mervok run: machine fault: the program halted the CPU \\(HLT\\) at [0-9A-F]{4}:0001\\n$",
         48 * 1024,
         10,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"run", "--raw"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const std::filesystem::path trace = scratch.path() / "trace.txt";
        std::filesystem::remove(trace);
        if (c.traceEnd) arguments.insert(arguments.end(), {"--trace", trace.string()});
        arguments.push_back(program("PROGRAM", c.source));
        const Finished run = mervok(arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(std::regex_search(run.err, std::regex(c.message))) << run.err;
        EXPECT_LT(run.peakKilobytes, c.peakKilobytes);
        // The budget bounds the run's work: its processor time, which a busy machine does not
        // stretch as it stretches the wall clock (measured: 9.5 s of 25 idle, 30.8 s wall in a
        // full parallel test run); a run that waits instead of working meets HardLimit.
        EXPECT_LT(run.processorSeconds, c.seconds) << run.seconds << " s wall";
        const std::string traced = c.traceEnd ? slurp(trace) : std::string();
        EXPECT_LE(run.out.size() + traced.size(), c.writtenBytes);
        if (c.traceEnd) {
            ASSERT_GE(traced.size(), 2u);
            ASSERT_EQ(traced.back(), '\n');
            const size_t lastLine = traced.rfind('\n', traced.size() - 2) + 1;
            const std::string last = traced.substr(lastLine, traced.size() - 1 - lastLine);
            EXPECT_TRUE(std::regex_search(last, std::regex(c.traceEnd))) << last;
        }
        if (std::string(c.name) == "crash after output") {
            EXPECT_EQ(run.out, "written");
        }
    }
}

TEST_F(Hostile, ATraceOntoAnInputIsRefusedAndTheInputStaysAsItWas) {
    // The real self-file, which such a trace used to overwrite.
    const std::string exe = path("MERVOK.EXE");
    testsupport::writeFile(exe, testsupport::readFile(MERVOK_SELF_FILE));
    testsupport::writeFile(path("a.img"), testsupport::formattedDiskette(testsupport::Layout720));
    testsupport::writeFile(path("b.img"), testsupport::formattedDiskette(testsupport::Layout144));
    ASSERT_EQ(::link(path("a.img").c_str(), path("other-name.img").c_str()), 0);
    const std::vector<std::string> inputs = {exe, path("a.img"), path("b.img")};
    std::vector<Bytes> before;
    for (const std::string& input : inputs) before.push_back(testsupport::readFile(input));

    const std::vector<std::string> options = {"--drive-a", path("a.img"), "--drive-b", path("b.img"),
                                              "--dir",     path(""),      "--keys",    "\\e"};
    for (const std::string& trace : {exe, path("a.img"), path("b.img"), path("other-name.img"), path("")}) {
        SCOPED_TRACE(trace);
        std::vector<std::string> arguments{"run", "--trace", trace};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(exe);
        const Finished run = mervok(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is an input of the run"), std::string::npos) << run.err;
        for (size_t index = 0; index < inputs.size(); ++index)
            EXPECT_EQ(testsupport::readFile(inputs[index]), before[index]) << inputs[index];
    }

    // Elsewhere the same run traces, up to the Esc that ends it.
    std::vector<std::string> arguments{"run", "--trace", path("trace.txt")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(exe);
    EXPECT_EQ(mervok(arguments).status, 18);
    const std::string trace = slurp(path("trace.txt"));
    EXPECT_EQ(trace.rfind("21h/4Ah resize", 0), 0u) << trace;
    EXPECT_NE(trace.find("\n21h/07h key -> 27\n21h/09h display"), std::string::npos) << trace;
    ASSERT_GE(trace.size(), 26u);
    EXPECT_EQ(trace.substr(trace.size() - 26), "21h/4Ch terminate code=18\n");
}

TEST_F(Hostile, ATraceThatCannotBeWrittenFailsTheRun) {
    const std::string exe = program("PROGRAM", "mov ah, 30h\nint 21h\nmov ax, 4C00h\nint 21h");
    const Finished run = mervok({"run", "--trace", "/dev/full", exe});
    EXPECT_EQ(run.status, 125);
    EXPECT_EQ(run.err,
              "mervok run: the trace file '/dev/full' cannot be written: No space left on device; the program was "
              "stopped there\n");
}

TEST_F(Hostile, ABlockDeviceIsNoTraceFile) {
    // A device node of its own in the scratch folder (as root): refused before it is opened, so
    // the disk it names is never touched.
    if (::mknod(path("disk").c_str(), S_IFBLK | 0600, ::makedev(7, 250)) != 0)
        GTEST_SKIP() << "no device node can be made here (not root): " << std::strerror(errno);
    const std::string exe = program("PROGRAM", "mov ax, 4C00h\nint 21h");
    const Finished run = mervok({"run", "--trace", path("disk"), exe});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is a block device, not a trace file"), std::string::npos) << run.err;
}

TEST_F(Hostile, InputsThatAreNoFilesAreRefusedAtOnce) {
    const std::string exe = program("PROGRAM", "mov ax, 4C00h\nint 21h");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"run", path("fifo")}, 2, "is not a regular file"},
        {{"run", "--dir", "/dev", "/dev/zero"}, 2, "'/dev/zero' is not a regular file"},
        {{"run", "--dir", path(""), path("folder")}, 2, "is a folder, not a DOS program"},
        {{"run", "--drive-a", path("fifo"), exe}, 2, "is not a regular file"},
        {{"run", "--max-instructions", "18446744073709551620", exe}, 2, "larger than"},
        {{"pack", path("fifo"), "-o", path("out.exe")}, 1, "is not a regular file"},
        {{"pack", path("folder"), "-o", path("out.exe")}, 1, "is a folder"},
        {{"inspect", path("fifo")}, 1, "is not a regular file"},
        {{"extract", path("fifo"), "-o", path("out.img")}, 1, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const Finished run = mervok(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_LT(run.seconds, 10);
    }
    EXPECT_FALSE(std::filesystem::exists(path("out.exe")));
    EXPECT_FALSE(std::filesystem::exists(path("out.img")));
}

TEST_F(Hostile, AnInterruptedPackLeavesNoTemporaryFile) {
    testsupport::writeFile(path("disk.img"), testsupport::formattedDiskette(testsupport::Layout144));
    // SIGTERM and SIGINT at moments spread over the write; wherever one lands, the folder holds
    // either nothing new or the whole output, never the hidden temporary file.
    for (int signalNumber : {SIGTERM, SIGINT}) {
        for (int delayMicroseconds = 0; delayMicroseconds <= 6000; delayMicroseconds += 500) {
            testsupport::Process pack = testsupport::Process::start(
                {MERVOK_BINARY, {"pack", path("disk.img"), "-o", path("out.exe"), "--exe", MERVOK_BARE_EXE}});
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
            pack.signal(signalNumber);
            pack.wait();
            for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
                EXPECT_NE(entry.path().filename().string().rfind(".out.exe.", 0), 0u)
                    << entry.path() << " after signal " << signalNumber << " at " << delayMicroseconds << " us";
            std::filesystem::remove(path("out.exe"));
        }
    }
}

}  // namespace
