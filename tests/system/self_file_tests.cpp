// The real MERVOK.EXE in the DOS machine: the self-file's format by size, the trailer check, the
// faults of opening, sizing, seeking and reading, and finding its own file.
#include <gtest/gtest.h>

#include "program/console/messages.h"
#include "selffile/self_file.h"
#include "tests/system/system_test_support.h"

namespace systemtest {
namespace {

// The image sizes in bytes: 360, 720 and 1440 times 1024. The largest of them that fits in a file
// decides which format the file is taken for.
constexpr uint32_t Bytes360 = 368640, Bytes720 = 737280, Bytes144 = 1474560;

class SelfFile : public ::testing::Test {
protected:
    // Runs the bare executable as C:\PROG.EXE with an environment that names C:\MERVOK.EXE,
    // which is `file`: so any file, an executable or not, is what the program checks. Esc at the
    // prompt, so a run that gets that far ends there.
    FinishedRun runFile(const Bytes& file, machine::Options* adjust = nullptr) {
        scratch.put("MERVOK.EXE", file);
        const auto program = scratch.put("PROG.EXE", bareExecutable());
        // The caller's options are copied and the four fields below are then overwritten, so
        // `adjust` can pass on other settings, such as faults, but not a program path, directory,
        // environment path or keys of its own.
        machine::Options options = adjust ? *adjust : optionsFor(scratch, program);
        options.programPath = program.string();
        options.directory = scratch.path().string();
        options.environmentProgramPath = std::string("C:\\MERVOK.EXE");
        options.keys = "\x1b";
        return run(options);
    }
    // googletest builds a new fixture for each TEST_F, so files put here do not reach another
    // test. Within one test they stay from one loop pass to the next.
    ScratchFolder scratch;
};

TEST_F(SelfFile, EachFormatIsChosenByTheFileSizeAndItsTrailerReadAtTheExecutablesEnd) {
    struct Case {
        const format::DisketteLayout& layout;
        const char* head;
    };
    // The trailer is the last 32 bytes of the bare executable and the image follows directly, so
    // its offset is the same for all three formats although the program works it out from the end
    // of the file.
    const uint64_t trailerAt = bareExecutable().size() - 32;
    for (const Case& c : {Case{Layout360, console::MsgInsert360}, Case{Layout720, console::MsgInsert720},
                          Case{Layout144, console::MsgInsert144}}) {
        SCOPED_TRACE(c.layout.name);
        const FinishedRun result = runFile(selfFile(carriedImage(c.layout)));
        EXPECT_EQ(result.exitStatus(), 18);
        EXPECT_EQ(result.output(),
                  bannerFor('A') + text(c.head) + text(console::MsgInsertTail) + text(console::MsgAborted));
        // The order matters: the seek to the end (method 2) yields the file size, and the absolute
        // seek (method 0) goes to the position computed from that size.
        const std::vector<std::string> seeks = result.calls("21h/42h");
        ASSERT_EQ(seeks.size(), 2u);
        EXPECT_NE(seeks[0].find("method=2 offset=0 -> " +
                                std::to_string(bareExecutable().size() + testsupport::imageBytesOf(c.layout))),
                  std::string::npos)
            << seeks[0];
        EXPECT_NE(seeks[1].find("method=0 offset=" + std::to_string(trailerAt) + " -> " + std::to_string(trailerAt)),
                  std::string::npos)
            << seeks[1];
        ASSERT_EQ(result.calls("21h/3Fh").size(), 1u) << "one read, of the trailer; none of the image";
        EXPECT_NE(result.calls("21h/3Fh")[0].find("count=32 -> 32"), std::string::npos);
    }
}

// Files of every size around the formats' boundaries, filled with zeros but for a trailer where
// the file's size says it stands (when there is room in front of the image for it).
TEST_F(SelfFile, SizeBoundariesAndTheWrapAroundOfTheTrailerPosition) {
    struct Case {
        uint32_t fileBytes;
        int exitStatus;
        const char* expect;  // the end of the output
    };
    // These strings must live as long as `cases`, which keeps bare pointers into them.
    const std::string noImage = text(console::MsgNoImage);
    // A DOS read that starts beyond the end of the file succeeds with zero bytes. The program
    // reports that count as a read error, hence AX=0000h with exit code 2.
    const std::string readZero = "\r\n\aFout tijdens lezen bestand MERVOK.EXE (AX=0000h).\r\n";
    const std::string aborted = text(console::MsgInsertTail) + text(console::MsgAborted);
    // The trailer position is file size - image size - 32 in 32 bits. For 368640 bytes that is
    // -32, or 4294967264, and for 368671 it is -1, or 4294967295. With 368672 bytes it is 0, the
    // first size with room for the trailer.
    const Case cases[] = {
        {Bytes360 - 1, 3, noImage.c_str()},
        {Bytes360, 2, readZero.c_str()},  // no room for the trailer: its position wraps
        {Bytes360 + 31, 2, readZero.c_str()},
        {Bytes360 + 32, 18, aborted.c_str()},
        {Bytes720 - 1, 18, aborted.c_str()},  // still 360 KB
        {Bytes720, 2, readZero.c_str()},
        {Bytes720 + 32, 18, aborted.c_str()},
        {Bytes144 - 1, 18, aborted.c_str()},  // still 720 KB
        {Bytes144, 2, readZero.c_str()},
        {Bytes144 + 32, 18, aborted.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("file of " + std::to_string(c.fileBytes) + " bytes");
        Bytes file(c.fileBytes, 0);
        // The expected choice of format, largest first. 737279 bytes still gives the 360 KB image
        // and puts the trailer at 737279 - 368640 - 32 = 368607. A file below 368640 also gets
        // Bytes360 here, but the next condition then leaves it without a trailer.
        const uint32_t image = c.fileBytes >= Bytes144 ? Bytes144 : c.fileBytes >= Bytes720 ? Bytes720 : Bytes360;
        if (c.fileBytes >= image + 32) std::copy(trailer().begin(), trailer().end(), file.end() - image - 32);
        const FinishedRun result = runFile(file);
        EXPECT_EQ(result.exitStatus(), c.exitStatus);
        const std::string expect = c.expect;
        // Without this check a shorter output would make the unsigned subtraction below wrap, and
        // substr would throw instead of reporting a plain failure.
        ASSERT_GE(result.output().size(), expect.size());
        EXPECT_EQ(result.output().substr(result.output().size() - expect.size()), expect);
        if (c.exitStatus == 3) {
            EXPECT_TRUE(result.calls("21h/3Fh").empty()) << "refused before any read";
        }
        if (c.exitStatus == 2) {
            const uint32_t wrapped = c.fileBytes - image - 32;  // unsigned: far beyond the end
            EXPECT_NE(result.calls("21h/42h")[1].find("offset=" + std::to_string(wrapped)), std::string::npos);
        }
    }
}

// The file does end in a valid trailer, but it is smaller than the smallest image, and the size
// decides first: one seek to learn it, then exit code 3.
TEST_F(SelfFile, TheBareExecutableIsRefusedAfterTheSizeQueryWithoutARead) {
    const FinishedRun result = runFile(bareExecutable());
    EXPECT_EQ(result.exitStatus(), 3);
    EXPECT_EQ(result.calls("21h/42h").size(), 1u);
    EXPECT_TRUE(result.calls("21h/3Fh").empty());
}

TEST_F(SelfFile, AnythingButTheExactTrailerInFrontOfTheImageIsRefused) {
    const Bytes good = selfFile(carriedImage(Layout720));
    const size_t trailerAt = bareExecutable().size() - 32;
    struct Case {
        const char* name;
        size_t offset;  // from the trailer's start
        uint8_t value;
    };
    // Each value differs from the byte it replaces: offset 0 holds '<', 6 holds 'R', 15 holds '<',
    // and 16 to 31 hold zeros. The cases thus cover both halves of the trailer and both its ends,
    // so a comparison that stops early would show.
    for (const Case& c : {Case{"first byte '*', as the expected trailer is stored", 0, '*'}, Case{"a letter", 6, 'X'},
                          Case{"the last marker byte", 15, '>'}, Case{"one of the zero bytes", 20, 1},
                          Case{"the last zero byte", 31, 0x20}}) {
        SCOPED_TRACE(c.name);
        // Starting from a new copy keeps the damage to one byte per case.
        Bytes file = good;
        file[trailerAt + c.offset] = c.value;
        const FinishedRun result = runFile(file);
        EXPECT_EQ(result.exitStatus(), 22);
        EXPECT_EQ(result.output(), bannerFor('A') + text(console::MsgNoTrailer));
    }
    // Bytes behind the image move the place where the trailer is looked for.
    Bytes appended = good;
    // The file is still taken for 720 KB, so the computed position moves 100 bytes on, to offset
    // 68 inside the image, and the 32 bytes there are not the trailer.
    appended.insert(appended.end(), 100, 0);
    EXPECT_EQ(runFile(appended).exitStatus(), 22);
    // So does a small image behind a large executable: the file is taken for the larger format.
    Bytes large(Bytes360, 0x90);
    const Bytes small = selfFile(carriedImage(Layout360));
    // 368640 filler bytes, the executable and a 368640-byte image make 737280 plus the
    // executable's size, enough for the 720 KB format. The trailer is then sought at the
    // executable's size - 32 from the start of the file, which lies in the 0x90 filler.
    large.insert(large.end(), small.begin(), small.end());
    const FinishedRun misread = runFile(large);
    EXPECT_EQ(misread.exitStatus(), 22);
    EXPECT_NE(misread.calls("21h/42h")[1].find("offset=" + std::to_string(large.size() - Bytes720 - 32)),
              std::string::npos);
}

// What the host tools tell of a file (selffile's verdict and the DOS program's outcome for it) is
// what the real program does with it: the exit code and the first line shown.
TEST_F(SelfFile, HostToolsTellWhatTheProgramDoes) {
    struct Case {
        const char* name;
        Bytes file;
        selffile::Verdict verdict;
    };
    Bytes mismatch = selfFile(carriedImage(Layout720));
    mismatch[bareExecutable().size() - 32] = '*';
    const Case cases[] = {
        {"smaller than an image", bareExecutable(), selffile::Verdict::NoImage},
        {"no room for the trailer", Bytes(Bytes360 + 31, 0), selffile::Verdict::TrailerBeyondEnd},
        {"no trailer in front of the image", mismatch, selffile::Verdict::TrailerMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const selffile::Placement placement = selffile::placeInFile(uint32_t(c.file.size()));
        // In a file of 368671 bytes the position wraps to 4294967295. The pointer may be formed
        // just when the trailer lies inside the file; otherwise judge gets null.
        const bool inside = selffile::trailerInsideFile(placement, uint32_t(c.file.size()));
        // The verdict is asserted first because the outcome looked up below is the one for
        // `c.verdict`; it says something about this file only if judge agrees.
        ASSERT_EQ(selffile::judge(c.file.size(), inside ? c.file.data() + placement.trailerPosition : nullptr),
                  c.verdict);
        const selffile::DosOutcome told = selffile::dosOutcome(c.verdict);
        const FinishedRun result = runFile(c.file);
        EXPECT_EQ(result.exitStatus(), told.exitCode);
        // The search runs from the bell to the line end, so the message must be the whole line and
        // not merely a part of it.
        EXPECT_NE(result.output().find(std::string("\a") + told.dosMessage + "\r\n"), std::string::npos)
            << result.output();
    }
}

TEST_F(SelfFile, FailuresOfOpenSizeSeekAndReadEndWithTheirMessages) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*inject)(machine::FaultPlan&);
        int exitStatus;
        std::string ending;
    };
    // The injected codes come back in hexadecimal as AX: 6 as 0006h, 0x19 as 0019h. The trailer's
    // read is the first of the run, so entry 1 hits it. The short read succeeds but delivers 16 of
    // the 32 bytes, and the message then shows that count, 0010h, in place of an error code.
    const Case cases[] = {
        {"open", [](machine::FaultPlan& f) { f.openError = 2; }, 1, text(console::MsgNotFound)},
        {"size", [](machine::FaultPlan& f) { f.seekEndError = 6; }, 9,
         "\r\n\aGrootte van invoerbestand MERVOK.EXE kan niet bepaald worden (AX=0006h).\r\n"},
        {"seek", [](machine::FaultPlan& f) { f.seekStartError = 0x19; }, 17,
         "\r\n\aDOS-funktie 42H \"reset file pointer\" mislukt (AX=0019h).\r\n"},
        {"read",
         [](machine::FaultPlan& f) {
             f.reads[1] = {false, 5};
         },
         2, "\r\n\aFout tijdens lezen bestand MERVOK.EXE (AX=0005h).\r\n"},
        {"short read",
         [](machine::FaultPlan& f) {
             f.reads[1] = {true, 16};
         },
         2, "\r\n\aFout tijdens lezen bestand MERVOK.EXE (AX=0010h).\r\n"},
    };
    const Bytes good = selfFile(carriedImage(Layout720));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = scratch.put("MERVOK.EXE", good);
        // Of these options the faults are what counts: runFile replaces the program path and
        // directory with its own.
        machine::Options options = optionsFor(scratch, program);
        c.inject(options.faults);
        const FinishedRun result = runFile(good, &options);
        EXPECT_EQ(result.exitStatus(), c.exitStatus);
        // The whole output is compared, so nothing may follow the message: each failure ends the
        // run before the insert prompt.
        EXPECT_EQ(result.output(), bannerFor('A') + c.ending);
    }
}

TEST_F(SelfFile, FoundByItsFullPathUnderAnyNameFromDos3On) {
    const Bytes good = selfFile(carriedImage(Layout720));
    const auto elsewhere = scratch.put("TOOLS/MERVOK.EXE", good);
    const auto renamed = scratch.put("DISK.EXE", good);
    struct Case {
        const char* name;
        std::filesystem::path program;
        uint8_t dosMajor;
        bool mervokInCurrentDirectory;
        int exitStatus;
        const char* opened;
    };
    // From DOS 3 on the environment gives the program's full path, so the name does not matter.
    // Under DOS 2 the bare name MERVOK.EXE is opened in the current directory, and a renamed copy
    // fails unless such a file is there. Backslashes are doubled once more because the trace
    // prints them escaped.
    const Case cases[] = {
        {"started from another directory", elsewhere, 5, false, 18, "C:\\\\TOOLS\\\\MERVOK.EXE"},
        {"renamed, DOS 5", renamed, 5, false, 18, "C:\\\\DISK.EXE"},
        {"renamed, DOS 2", renamed, 2, false, 1, "MERVOK.EXE"},
        {"renamed, DOS 2, MERVOK.EXE in the current directory", renamed, 2, true, 18, "MERVOK.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away what an earlier case may have left, so that the DOS 2 case without the file
        // really finds none. Removing a file that is not there is no error.
        std::filesystem::remove(scratch.path() / "MERVOK.EXE");
        if (c.mervokInCurrentDirectory) scratch.put("MERVOK.EXE", good);
        machine::Options options = optionsFor(scratch, c.program);
        options.version.major = c.dosMajor;
        options.keys = "\x1b";
        // Calls run directly, since runFile would start PROG.EXE and name C:\MERVOK.EXE in the
        // environment, which would settle the very thing tested here.
        const FinishedRun result = run(options);
        EXPECT_EQ(result.exitStatus(), c.exitStatus);
        // Exactly one open: after a failure no second name is tried.
        ASSERT_EQ(result.calls("21h/3Dh").size(), 1u);
        EXPECT_NE(result.calls("21h/3Dh")[0].find(std::string("path=\"") + c.opened + "\""), std::string::npos)
            << result.calls("21h/3Dh")[0];
        if (c.exitStatus == 1) {
            EXPECT_EQ(result.output(), bannerFor('A') + text(console::MsgNotFound));
        }
    }
}

}  // namespace
}  // namespace systemtest
