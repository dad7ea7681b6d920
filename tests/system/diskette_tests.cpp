// The real MERVOK.EXE in the DOS machine, making diskettes: the whole mission for every format
// and both drives, the refusals that leave the diskette untouched, the keys, and the faults.
#include <gtest/gtest.h>

#include "program/console/messages.h"
#include "tests/system/system_test_support.h"

namespace systemtest {
namespace {

// Compares addresses, not contents: `layout` must be one of the shared Layout objects themselves.
// A copy of Layout360 would fall through to the 1.44 MB text.
const char* headFor(const format::DisketteLayout& layout) {
    return &layout == &Layout360   ? console::MsgInsert360
           : &layout == &Layout720 ? console::MsgInsert720
                                   : console::MsgInsert144;
}

// Each make() builds the program and the diskette afresh in the same folder and runs the machine
// once. `image` and `disketteFile` belong to the latest run, so a test looks at them before it
// calls make() again.
class Diskette : public ::testing::Test {
protected:
    // MERVOK.EXE carrying an image of `carried`'s format; `diskette` in the drive the parameters
    // choose.
    FinishedRun make(const format::DisketteLayout& carried, const Bytes& diskette, const std::string& keys,
                     char drive = 'A', void (*adjust)(machine::Options&) = nullptr) {
        image = carriedImage(carried);
        const auto program = scratch.put("MERVOK.EXE", selfFile(image));
        disketteFile = scratch.put("diskette.img", diskette);
        machine::Options options = optionsFor(scratch, program);
        // 'A' gives index 0 and 'B' index 1; the other drive keeps what optionsFor() set.
        options.driveImages[drive - 'A'] = disketteFile.string();
        // Drive A is chosen by giving no parameter at all, so these runs cover the program's
        // default as well.
        if (drive == 'B') options.arguments = {"B:"};
        options.keys = keys;
        // Comes last, so that a test can override everything set above. It is a plain function
        // pointer, which a lambda converts to only without captures; tests with varying values
        // pass them through static variables.
        if (adjust) adjust(options);
        return run(options);
    }
    // Reads the file again at each call, so it shows what the machine left there, not what make()
    // put in.
    Bytes onDiskette() const { return readFile(disketteFile); }

    ScratchFolder scratch;
    Bytes image;
    std::filesystem::path disketteFile;
};

TEST_F(Diskette, EveryFormatOnEitherDriveEndsEqualToTheCarriedImage) {
    for (const format::DisketteLayout* layout : {&Layout360, &Layout720, &Layout144}) {
        for (char drive : {'A', 'B'}) {
            SCOPED_TRACE(std::string(layout->name) + " in drive " + drive);
            // A diskette that already held files: its former contents are overwritten whole.
            const FinishedRun result = make(*layout, usedDiskette(*layout, 0x5A), "\r", drive);
            // Stops here on failure, as the trace entries indexed below exist only after a
            // complete run.
            ASSERT_EQ(result.exitStatus(), 0) << result.outcome.message;
            EXPECT_EQ(onDiskette(), image);

            std::string tail = text(console::MsgInsertTail);
            // The drive letter stands at index 10 of the prompt's tail. Tests that run on drive A
            // compare the constant as it is.
            tail[10] = drive;
            EXPECT_EQ(result.output(), bannerFor(drive) + text(headFor(*layout)) + tail + text(console::MsgWriting) +
                                           text(console::MsgNormalEnd));

            // Reads and writes alternate, 18 sectors from sector 0 up, to the drive numbered from 0.
            const size_t chunks = testsupport::imageBytesOf(*layout) / 9216;
            // The reads and writes alone, in the order they were made. For 720 KB there are
            // 737,280 / 9,216 = 80 chunks, so 161 entries with the trailer's read in front.
            std::vector<std::string> transfer;
            for (const std::string& line : result.outcome.trace) {
                // rfind() with position 0 tests for a prefix; the space at the end keeps the match
                // to the whole call name.
                if (line.rfind("21h/3Fh ", 0) == 0 || line.rfind("26h ", 0) == 0) transfer.push_back(line);
            }
            ASSERT_EQ(transfer.size(), 1 + 2 * chunks) << "the trailer, then a read and a write per chunk";
            // Entry 0 is the trailer, so chunk n is read at 1 + 2n and written at 2 + 2n: chunk 3
            // has entries 7 and 8 and starts at sector 54.
            for (size_t chunk = 0; chunk < chunks; ++chunk) {
                EXPECT_NE(transfer[1 + 2 * chunk].find("count=9216 -> 9216"), std::string::npos)
                    << transfer[1 + 2 * chunk];
                EXPECT_EQ(transfer[2 + 2 * chunk], "26h write drive=" + std::to_string(drive - 'A') +
                                                       " sectors=18 first=" + std::to_string(18 * chunk) + " -> ok");
            }
            // Then the file is closed and the disk buffers reset; the query went to the drive from 1.
            const int close = result.firstCall("21h/3Eh"), reset = result.firstCall("21h/0Dh");
            EXPECT_GT(close, result.firstCall("26h"));
            EXPECT_EQ(reset, close + 1);
            const std::string query = result.calls("21h/36h")[0];
            // The query counts drives from 1, with A as 1 and B as 2, whereas the absolute write
            // above counts from 0.
            EXPECT_EQ(query.rfind("21h/36h diskfree drive=" + std::to_string(drive - 'A' + 1), 0), 0u);
            // What is left after the boot sector, two FATs and the root directory, whose 32-byte
            // entries go 16 to a sector. For 720 KB: (1440 - 1 - 6 - 7) / 2 = 713 clusters.
            const unsigned clusters =
                (testsupport::sectorCountOf(*layout) - 1 - 2 * layout->fatSectors - layout->rootEntries / 16) /
                layout->sectorsPerCluster;
            // For 720 KB that is 613 free. A program that judged the format by free clusters
            // instead of the total would refuse this diskette.
            EXPECT_NE(query.find(" free=" + std::to_string(clusters - 100) + " "), std::string::npos)
                << "the diskette's file leaves 100 clusters fewer free, and still it is taken: " << query;
            EXPECT_LT(result.firstCall("21h/36h"), result.firstCall("26h")) << "no write before the check";
        }
    }
}

// Boot sectors that describe other layouts than the carried image's format.
DisketteBlueprint withTotalSectors(const format::DisketteLayout& layout, uint16_t total) {
    // Only the total changes, and the cluster count with it. A 360 KB layout spends 12 sectors
    // before its data and has 2 sectors per cluster, so 716 sectors give (716 - 12) / 2 = 352
    // clusters.
    DisketteBlueprint blueprint = standardDiskette(layout);
    blueprint.boot.totalSectors16 = total;
    return blueprint;
}

TEST_F(Diskette, RefusalsLeaveTheDisketteUntouched) {
    // 1,024 bytes per sector, yet 713 clusters of 2 sectors.
    DisketteBlueprint bigSectors = standardDiskette(Layout720);
    // The cluster count and size equal those of a true 720 KB diskette, so the sector size alone
    // can get this one refused.
    bigSectors.boot.bytesPerSector = 1024;
    // The boot sector, two FATs of 3 sectors, the root directory and the data. The root's 112
    // entries take 3,584 bytes, which is 3.5 of these larger sectors, rounded up to 4.
    bigSectors.boot.totalSectors16 = 1 + 2 * 3 + 4 + 713 * 2;
    struct Case {
        const char* name;
        // A reference, because headFor() tells the layouts apart by address.
        const format::DisketteLayout& carried;
        DisketteBlueprint diskette;
        const char* keys;
        int exitStatus;
        const char* message;
        // Whether the run gets as far as the free-space query; Esc ends it before that.
        bool queried;
    };
    // In the second case the Enter after Esc must stay unread: had Esc been passed over, Enter
    // would have led on to the query, which `queried` rules out.
    const Case cases[] = {
        {"Esc", Layout720, standardDiskette(Layout720), "\x1b", 18, console::MsgAborted, false},
        {"keys before Esc are ignored", Layout720, standardDiskette(Layout720), "a \x03\x1b\r", 18, console::MsgAborted,
         false},
        {"1.44 MB diskette for a 720 KB image", Layout720, standardDiskette(Layout144), "\r", 16, console::MsgWrongType,
         true},
        {"720 KB diskette for a 1.44 MB image", Layout144, standardDiskette(Layout720), "\r", 16, console::MsgWrongType,
         true},
        {"360 KB image, 352 clusters", Layout360, withTotalSectors(Layout360, 716), "\r", 16, console::MsgWrongType,
         true},
        {"360 KB image, 355 clusters", Layout360, withTotalSectors(Layout360, 722), "\r", 16, console::MsgWrongType,
         true},
        {"1,024 bytes per sector", Layout720, bigSectors, "\r", 16, console::MsgWrongType, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = usedDiskette(c.diskette, 0x5A);
        const FinishedRun result = make(c.carried, before, c.keys);
        EXPECT_EQ(result.exitStatus(), c.exitStatus);
        // The whole output is compared, so a "writing" message before the refusal would fail the
        // test too.
        EXPECT_EQ(result.output(),
                  bannerFor('A') + text(headFor(c.carried)) + text(console::MsgInsertTail) + text(c.message));
        EXPECT_EQ(result.calls("21h/36h").size(), c.queried ? 1u : 0u);
        EXPECT_TRUE(result.calls("26h").empty());
        // The trace shows that no write was asked for, and the file that none took place.
        EXPECT_EQ(onDiskette(), before);
    }
}

TEST_F(Diskette, ThreeSixtyKilobyteImagesAcceptBoth353And354Clusters) {
    // 718 sectors give (718 - 12) / 2 = 353 clusters and 720 give 354; the refusals above cover
    // the counts on either side, 352 and 355.
    for (uint16_t total : {718, 720}) {
        SCOPED_TRACE(total);
        const FinishedRun result = make(Layout360, usedDiskette(withTotalSectors(Layout360, total)), "\r");
        EXPECT_EQ(result.exitStatus(), 0);
        // The diskette's own boot sector is replaced as well, so the result is the carried image
        // whichever total it had before.
        EXPECT_EQ(onDiskette(), image);
    }
}

TEST_F(Diskette, InvalidDriveIsReported) {
    // No diskette in drive B:, and a query that DOS answers as for an invalid drive.
    const Bytes blank = usedDiskette(Layout720);
    // Moves the diskette to drive B while the program, given no parameter, still asks for A.
    // `emptyDrive` is not set, so this ends without the critical-error prompt.
    const FinishedRun empty = make(Layout720, blank, "\r", 'A', [](machine::Options& o) {
        o.driveImages[1] = o.driveImages[0];
        o.driveImages[0].clear();
    });
    EXPECT_EQ(empty.exitStatus(), 19);
    // Compares just the end of the output, as the banner and the prompt come before it.
    EXPECT_EQ(empty.output().substr(empty.output().size() - text(console::MsgTypeError).size()),
              text(console::MsgTypeError));
    const FinishedRun invalid =
        make(Layout720, blank, "\r", 'A', [](machine::Options& o) { o.faults.diskFreeInvalid = true; });
    EXPECT_EQ(invalid.exitStatus(), 19);
    EXPECT_EQ(onDiskette(), blank);
}

// The machine's critical-error prompt for an empty drive, as mervok run --help describes it.
std::string criticalPrompt(char drive) {
    // Ends right behind the question, where the echo of the answer follows.
    return std::string("\r\nNo diskette in drive ") + drive + ":\r\nAbort, Retry, Ignore, Fail (A/R/I/F)? ";
}

TEST_F(Diskette, AnEmptyDriveAsksAndEachAnswerActsAsDosDoes) {
    struct Case {
        // The first key is the Enter that answers the program's own prompt; the second answers the
        // critical error. Both letter cases occur among them, and the echo is a capital for each.
        const char* keys;
        int exitStatus;
        const char* echo;
        bool written;
    };
    // Retry: the diskette goes in after the second key, the R, and the drive is asked again.
    for (const Case& c : {Case{"\rf", 19, "F\r\n", false}, Case{"\rI", 19, "I\r\n", false},
                          Case{"\ra", 0, "A\r\n", false}, Case{"\rr", 0, "R\r\n", true}}) {
        // Skips the Enter, so that the trace shows the answer alone.
        SCOPED_TRACE(c.keys + 1);
        const Bytes blank = usedDiskette(Layout720);
        const bool retry = c.keys[1] == 'r';
        // Static, so that the lambda can use it without a capture; it is set anew before each run.
        static bool insert;
        insert = retry;
        const FinishedRun result = make(Layout720, blank, c.keys, 'A', [](machine::Options& o) {
            o.emptyDrive[0] = true;
            if (insert) o.insertAfterKey[0] = 2;
        });
        EXPECT_EQ(result.exitStatus(), c.exitStatus) << result.outcome.message;
        std::string tail = text(console::MsgInsertTail);
        // After Abort nothing follows the echo. Abort ends with exit status 0, as a normal run
        // does, so `written` is what tells the two apart.
        const std::string expected = tail + criticalPrompt('A') + c.echo +
                                     (c.written            ? text(console::MsgWriting) + text(console::MsgNormalEnd)
                                      : c.exitStatus == 19 ? text(console::MsgTypeError)
                                                           : std::string());
        // Without this, a shorter output would make the subtraction below wrap around.
        ASSERT_GE(result.output().size(), expected.size());
        EXPECT_EQ(result.output().substr(result.output().size() - expected.size()), expected);
        EXPECT_EQ(onDiskette(), c.written ? image : blank);
        // One prompt even for Retry, since the diskette is in the drive by the time it is asked
        // again.
        EXPECT_EQ(result.calls("24h critical").size(), 1u);
        // This condition picks out the Abort case alone.
        if (c.exitStatus == 0 && !c.written) {
            EXPECT_EQ(result.calls("26h").size(), 0u) << "Abort ends the program inside 21h/36h";
            EXPECT_EQ(result.outcome.trace.back(), "24h terminate code=0");
        }
    }
}

TEST_F(Diskette, OtherKeysRepeatTheQuestionAndRetryOnAStillEmptyDriveAsksAgain) {
    const Bytes blank = usedDiskette(Layout720);
    // Enter answers the program, x repeats the question, R retries, Esc repeats it again and f
    // fails the call. The literal is split because the f would otherwise be read as a further hex
    // digit of \x1b.
    const FinishedRun result = make(Layout720, blank,
                                    "\rxR\x1b"
                                    "f",
                                    'B', [](machine::Options& o) {
                                        o.emptyDrive[1] = true;
                                        o.driveImages[1].clear();  // an empty drive needs no image
                                    });
    EXPECT_EQ(result.exitStatus(), 19);
    const std::string question = "Abort, Retry, Ignore, Fail (A/R/I/F)? ";
    // A key that is no answer is not echoed and brings back the question alone, on a new line; a
    // retry that finds the drive still empty brings back the whole prompt.
    const std::string expected = criticalPrompt('B') + "\r\n" + question + "R\r\n" + criticalPrompt('B') + "\r\n" +
                                 question + "F\r\n" + text(console::MsgTypeError);
    ASSERT_GE(result.output().size(), expected.size());
    EXPECT_EQ(result.output().substr(result.output().size() - expected.size()), expected);
    // Two entries for four keys: the ones that are no answer leave no trace. The key is logged as
    // typed, 82 for R and 102 for the small f, and the drive is counted from 0.
    EXPECT_EQ(result.calls("24h critical"), (std::vector<std::string>{"24h critical drive=1 key=82 -> retry",
                                                                      "24h critical drive=1 key=102 -> fail"}));
    // The retry happens inside the call, so DOS's query appears once, with its final result and
    // its drive counted from 1.
    EXPECT_EQ(result.calls("21h/36h"), std::vector<std::string>{"21h/36h diskfree drive=2 -> invalid"});
}

TEST_F(Diskette, NoKeyLeftAtTheCriticalErrorPromptStopsTheMachine) {
    const FinishedRun result =
        make(Layout720, usedDiskette(Layout720), "\r", 'A', [](machine::Options& o) { o.emptyDrive[0] = true; });
    // With the keys used up, the run ends as a fault of the machine instead of waiting for ever.
    EXPECT_EQ(result.outcome.ending, cpu::Ending::MachineFault);
    EXPECT_NE(result.outcome.message.find("critical-error prompt"), std::string::npos) << result.outcome.message;
}

TEST_F(Diskette, ExtendedKeysAndCtrlCAreIgnoredWhateverTheirCode) {
    // An extended key arrives as a 0 and then a second code, which here equals Enter or Esc.
    // Neither may act as that key; only the last Enter counts.
    for (const char* keys : {"\0\r\r", "\0\x1b\r", "\x03\r"}) {
        // The length is given because the leading 0 would end a C string at once.
        const std::string typed(keys, keys[0] == 0 ? 3 : 2);
        SCOPED_TRACE(typed);
        // The run goes on to the diskette check, which a 1.44 MB diskette fails.
        const FinishedRun result = make(Layout720, usedDiskette(Layout144), typed);
        // Had the second code 1Bh been taken for Esc, the status would be 18.
        EXPECT_EQ(result.exitStatus(), 16);
        // Had the second code 0Dh been taken for Enter, one code would be left over and the count
        // would be 2, not 3.
        EXPECT_EQ(result.calls("21h/07h").size(), typed.size()) << "every code is read, none more";
    }
}

TEST_F(Diskette, WriteProtectedDisketteIsReportedAndUnchanged) {
    const Bytes blank = usedDiskette(Layout720, 0x5A);
    const FinishedRun result =
        make(Layout720, blank, "\r", 'A', [](machine::Options& o) { o.writeProtected[0] = true; });
    EXPECT_EQ(result.exitStatus(), 3);
    // Cuts off the banner and the prompt. The Dutch lines are spelled out here, so a change in the
    // program's wording shows up in this test.
    EXPECT_EQ(result.output().substr(result.output().find(text(console::MsgWriting))),
              text(console::MsgWriting) + "\r\n\aFout tijdens schrijven naar diskette (AX=0300h).\r\n" +
                  "De diskette is beschermd tegen schrijven.\r\n");
    EXPECT_EQ(onDiskette(), blank);
    // firstCall() gives -1 for a call that is not in the trace.
    EXPECT_EQ(result.firstCall("21h/3Eh"), -1) << "no close and no reset after a failure";
    EXPECT_EQ(result.firstCall("21h/0Dh"), -1);
}

TEST_F(Diskette, WriteProtectionIsTold0300hAnd8100hAloneEveryOtherStatusAsksForAFormat) {
    // 0300h: BIOS status 03h, device error 00h; 8100h: the device status word FreeDOS gives.
    // The others differ from one of them in one bit or one byte.
    struct Case {
        uint16_t status;
        bool writeProtected;
    };
    for (const Case& c :
         {Case{0x0300, true}, Case{0x8100, true}, Case{0x0302, false}, Case{0x8000, false}, Case{0x810C, false},
          Case{0x8101, false}, Case{0x0100, false}, Case{0x8300, false}, Case{0x0381, false}, Case{0x0003, false}}) {
        // Room for four digits, the h and the closing zero; leading zeros are kept, so 0003h is
        // expected as such in the message.
        char status[8];
        std::snprintf(status, sizeof status, "%04Xh", c.status);
        SCOPED_TRACE(status);
        static uint16_t protectedStatus;
        protectedStatus = c.status;
        const Bytes blank = usedDiskette(Layout720, 0x5A);
        // Drive B, hence index 1 in both settings below.
        const FinishedRun result = make(Layout720, blank, "\r", 'B', [](machine::Options& o) {
            o.writeProtected[1] = true;
            o.writeProtectStatus[1] = protectedStatus;
        });
        EXPECT_EQ(result.exitStatus(), 3);
        EXPECT_EQ(result.output().substr(result.output().find(text(console::MsgWriting))),
                  text(console::MsgWriting) + "\r\n\aFout tijdens schrijven naar diskette (AX=" + status + ").\r\n" +
                      text(c.writeProtected ? console::MsgWriteProtected : console::MsgReformat));
        EXPECT_EQ(onDiskette(), blank);
    }
}

TEST_F(Diskette, WriteFailureInTheFifthChunkKeepsTheFirstFourAndTheRestAsTheyWere) {
    const Bytes before = usedDiskette(Layout720, 0x5A);
    // Writes are counted from 1, so the fault strikes the fifth, and its status must come back
    // unchanged as AX in the message.
    const FinishedRun result =
        make(Layout720, before, "\r", 'A', [](machine::Options& o) { o.faults.writes[5] = 0x0802; });
    EXPECT_EQ(result.exitStatus(), 3);
    EXPECT_EQ(result.output().substr(result.output().find(text(console::MsgWriting))),
              text(console::MsgWriting) + "\r\n\aFout tijdens schrijven naar diskette (AX=0802h).\r\n" +
                  text(console::MsgReformat));
    const Bytes after = onDiskette();
    // 36,864 bytes, or sectors 0 to 71.
    const size_t written = 4 * 9216;
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + written, image.begin())) << "chunks one to four written";
    EXPECT_TRUE(std::equal(after.begin() + written, after.end(), before.begin() + written)) << "the rest unchanged";
    // The failing call is counted as well: four that succeeded and the one that did not.
    EXPECT_EQ(result.calls("26h").size(), 5u) << "no retry";
}

TEST_F(Diskette, ChunkReadFailuresShowTheErrorOrTheBytesRead) {
    struct Case {
        // With false the number is the DOS error code; with true the read succeeds but gives only
        // that many bytes. Either way it ends up in AX, so 4096 shows as 1000h, and a read of
        // nothing as 0000h.
        machine::ReadFault fault;
        const char* status;
    };
    for (const Case& c : {Case{{false, 0x1E}, "001E"}, Case{{true, 4096}, "1000"}, Case{{true, 0}, "0000"}}) {
        SCOPED_TRACE(c.status);
        static machine::ReadFault fault;
        fault = c.fault;
        const Bytes before = usedDiskette(Layout720, 0x5A);
        // Read 1 is the trailer; read 3 the second chunk, after one chunk was written.
        const FinishedRun result =
            make(Layout720, before, "\r", 'A', [](machine::Options& o) { o.faults.reads[3] = fault; });
        EXPECT_EQ(result.exitStatus(), 2);
        EXPECT_EQ(result.output().substr(result.output().find(text(console::MsgWriting))),
                  text(console::MsgWriting) + "\r\n\aFout tijdens lezen bestand MERVOK.EXE (AX=" + c.status +
                      "h).\r\n");
        // The second chunk fails while being read, so the first chunk's write remains the only
        // one.
        EXPECT_EQ(result.calls("26h").size(), 1u);
        const Bytes after = onDiskette();
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + 9216, image.begin()));
        // From the second chunk on, the former contents are still there: a partly read chunk is
        // not written.
        EXPECT_TRUE(std::equal(after.begin() + 9216, after.end(), before.begin() + 9216));
    }
}

}  // namespace
}  // namespace systemtest
