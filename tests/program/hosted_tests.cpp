// The hosted DOS layer: dos/dos.h answered by the machine model, with the same trace.
#include "format/program_segment_prefix.h"
#include "machine/errors.h"
#include "program/dos/dos.h"
#include "program/dos/hosted/hosted.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// Calls the dos:: functions as the program would, with a machine::Machine attached behind them,
// and checks results, console output, exceptions and trace lines. A test first changes the options
// it needs, then calls start, which builds the machine, creates the process and attaches it; dos::
// calls come after that. Calling start again replaces the machine. TearDown detaches while the
// machine still exists, since the members are destroyed later.
class HostedTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.put("SELF.BIN", bytes);
        options = machinetest::quietOptions(folder);
        // A single key, Escape: a second read finds no key left, which one test relies on.
        options.keys = "\x1B";
        // Index 1 is drive B; A is left without an image, so calls for A are expected to fail.
        options.driveImages[1] = folder.put("b.img", machinetest::formattedDiskette(testsupport::Layout360)).string();
    }
    void TearDown() override { dos::hosted::detach(); }

    machine::Machine& start(const char* tail) {
        dos_ = std::make_unique<machine::Machine>(options);
        // The tail is the command line. The 200 paragraphs do not include the 16 of the program
        // segment prefix, so programParagraphs reports 216.
        dos_->createProcess(tail, 200);
        dos::hosted::attach(*dos_);
        return *dos_;
    }

    machinetest::ScratchFolder folder;
    // The value tells file bytes from the zeros in the machine's memory; the size is the base for
    // the counts expected of seeks and reads.
    machinetest::Bytes bytes = machinetest::Bytes(20000, 0x5A);
    machine::Options options;
    std::unique_ptr<machine::Machine> dos_;
};

TEST_F(HostedTest, TheProcessIsTheMachines) {
    machine::Machine& machine = start(" B:");
    EXPECT_EQ(dos::programSegmentPrefix(), machine.process().psp);
    EXPECT_EQ(dos::programParagraphs(), 16 + 200);
    using format::ProgramSegmentPrefix;
    // A drive byte of 1 is A and 2 is B, so the command tail " B:" must have been parsed into the
    // block.
    EXPECT_EQ(dos::peekByte(dos::programSegmentPrefix(), offsetof(ProgramSegmentPrefix, firstBlock.drive)), 2)
        << "the first FCB names drive B";
    EXPECT_EQ(dos::peekWord(dos::programSegmentPrefix(), offsetof(ProgramSegmentPrefix, environment)),
              machine.process().environment);
    EXPECT_EQ(dos::versionMajor(), 5);
    EXPECT_EQ(dos::readKeyWithoutEcho(), 0x1B);
    // The one key has been used. With no one to type another, the read faults rather than waits.
    EXPECT_THROW(dos::readKeyWithoutEcho(), machine::Fault);
}

TEST_F(HostedTest, DisplaysUpToTheDollarAndTerminatesByException) {
    machine::Machine& machine = start("");
    // Output stops at the dollar sign, which is not shown itself.
    dos::displayString("\r\nNormaal einde programma.\r\n$ never shown");
    EXPECT_EQ(machine.console().output(), "\r\nNormaal einde programma.\r\n");
    try {
        // terminate must not come back to its caller; the hosted layer leaves by an exception that
        // carries the exit code.
        dos::terminate(18);
        FAIL() << "terminate returned";
    } catch (const dos::hosted::Terminated& end) {
        EXPECT_EQ(end.exitCode, 18);
    }
    EXPECT_TRUE(machine.terminated());
    EXPECT_EQ(machine.trace().lines().back(), "21h/4Ch terminate code=18");
}

TEST_F(HostedTest, AbortAtTheCriticalErrorPromptEndsTheProgramInsideGetDiskFreeSpace) {
    // Set before start, so that the machine is built with them. The 'a' replaces Escape as the one
    // key and answers the critical error prompt with Abort.
    options.emptyDrive[1] = true;
    options.keys = "a";
    machine::Machine& machine = start("");
    try {
        (void)dos::getDiskFreeSpace(2);
        FAIL() << "Get Disk Free Space returned after Abort";
    } catch (const dos::hosted::Terminated& end) {
        EXPECT_EQ(end.exitCode, machine::CriticalAbortExitCode);
    }
    EXPECT_TRUE(machine.terminated());
    EXPECT_EQ(machine.trace().lines().back(), "24h terminate code=0");
}

TEST_F(HostedTest, ReadsIntoHostAndMachineMemoryAndWritesFromABlock) {
    machine::Machine& machine = start("");
    EXPECT_TRUE(dos::allocateMemory(576).failed) << "the program still holds all memory";
    // Shrinks the program's block to 217 paragraphs, which frees the memory that the next
    // allocation needs.
    dos::resizeMemoryBlock(dos::programSegmentPrefix(), uint16_t(dos::programParagraphs() + 1));
    // 576 paragraphs are 9,216 bytes, as much as the largest read below and as 18 sectors of 512.
    const dos::Result buffer = dos::allocateMemory(576);
    ASSERT_FALSE(buffer.failed);

    const dos::Result handle = dos::openFileReadOnly("C:\\SELF.BIN");
    ASSERT_FALSE(handle.failed);
    EXPECT_EQ(dos::moveFilePointer(handle.value, dos::SeekMethod::FromEnd, 0).position, 20000u);
    // From 19,000 the read of 32 bytes moves the pointer to 19,032, which leaves 20,000 - 19,032 =
    // 968 for the next one.
    ASSERT_FALSE(dos::moveFilePointer(handle.value, dos::SeekMethod::FromStart, 19000).failed);
    uint8_t trailer[32];
    EXPECT_EQ(dos::readFile(handle.value, trailer, 32).value, 32);
    EXPECT_EQ(trailer[31], 0x5A);

    // The block gets the bytes; the paragraph behind it stays as it was.
    const dos::Result read = dos::readFileToBlock(handle.value, buffer.value, 9216);
    EXPECT_FALSE(read.failed);
    // A read that meets the end of the file succeeds with a smaller count.
    EXPECT_EQ(read.value, 968) << "only 968 bytes are left in the file";
    EXPECT_EQ(machine.memory().byte(buffer.value, 967), 0x5A);
    EXPECT_EQ(machine.memory().byte(buffer.value, 968), 0);
    dos::closeFile(handle.value);
    dos::diskReset();

    // Drive numbers start at 1 for A here, so 2 is B. Its 354 clusters of 2 sectors are the 708
    // sectors that a 360K diskette has for files.
    EXPECT_EQ(dos::getDiskFreeSpace(2).totalClusters, 354);
    EXPECT_EQ(dos::getDiskFreeSpace(1).sectorsPerCluster, 0xFFFF) << "no diskette in A:";
    // Here drive numbers start at 0 for A, so 1 is B, the same drive as 2 above. The 18 sectors
    // are the whole block.
    EXPECT_FALSE(dos::absoluteDiskWrite(1, 18, 0, buffer.value).failed);
    const dos::Result refused = dos::absoluteDiskWrite(0, 18, 0, buffer.value);
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.value, 0x8002);
    // Read from the host's image file while the machine still runs, so the write must have reached
    // it by now.
    const machinetest::Bytes written = machinetest::readFile(options.driveImages[1]);
    EXPECT_EQ(written[0], 0x5A);
    EXPECT_EQ(written[967], 0x5A);

    const std::vector<std::string>& trace = machine.trace().lines();
    // The entries for the resize and the second allocation are taken from the trace itself, as
    // they hold segments that depend on the memory layout. The first file handle is 5 because DOS
    // opens 0 to 4 for the standard devices.
    const std::vector<std::string> expected = {
        "21h/48h allocate paragraphs=576 -> error=8 largest=0",
        trace[1],  // the resize, with the PSP's segment
        trace[2],  // the allocation
        "21h/3Dh open path=\"C:\\\\SELF.BIN\" mode=0 -> handle=5",
        "21h/42h seek handle=5 method=2 offset=0 -> 20000",
        "21h/42h seek handle=5 method=0 offset=19000 -> 19000",
        "21h/3Fh read handle=5 count=32 -> 32",
        "21h/3Fh read handle=5 count=9216 -> 968",
        "21h/3Eh close handle=5 -> ok",
        "21h/0Dh reset",
        "21h/36h diskfree drive=2 -> sectors-per-cluster=2 free=354 bytes-per-sector=512 clusters=354",
        "21h/36h diskfree drive=1 -> invalid",
        "26h write drive=1 sectors=18 first=0 -> ok",
        "26h write drive=0 sectors=18 first=0 -> status=0x8002",
    };
    EXPECT_EQ(trace, expected);
}

TEST_F(HostedTest, FaultsOfThePlanReachTheProgram) {
    options.faults.allocateError = 8;
    options.faults.openError = 4;
    options.faults.seekEndError = 1;
    options.faults.seekStartError = 25;
    // Keyed by the number of the read, counted from 1: the second succeeds with 4,096 bytes, the
    // third fails with error 5.
    options.faults.reads[2] = {true, 4096};
    options.faults.reads[3] = {false, 5};
    start("");
    EXPECT_EQ(dos::allocateMemory(1).value, 8);
    EXPECT_EQ(dos::openFileReadOnly("SELF.BIN").value, 4);
    // Without this reset the new machine's open would fail as well and there would be no handle to
    // test with. The seek and read faults stay planned.
    options.faults.openError.reset();
    start("");
    const uint16_t handle = dos::openFileReadOnly("SELF.BIN").value;
    EXPECT_EQ(dos::moveFilePointer(handle, dos::SeekMethod::FromEnd, 0).error, 1);
    EXPECT_EQ(dos::moveFilePointer(handle, dos::SeekMethod::FromStart, 0).error, 25);
    // Faults are planned for seeks from the end and from the start; a seek from the current
    // position has none and works.
    EXPECT_FALSE(dos::moveFilePointer(handle, dos::SeekMethod::FromCurrent, 0).failed);
    static uint8_t buffer[9216];
    EXPECT_EQ(dos::readFile(handle, buffer, 9216).value, 9216);
    const dos::Result shortRead = dos::readFile(handle, buffer, 9216);
    EXPECT_FALSE(shortRead.failed);
    EXPECT_EQ(shortRead.value, 4096);
    const dos::Result failed = dos::readFile(handle, buffer, 9216);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.value, 5);
    // That is 6,688 bytes: the short read moved the pointer by its 4,096, the failed one not at
    // all.
    EXPECT_EQ(dos::readFile(handle, buffer, 9216).value, 20000 - 9216 - 4096) << "the file goes on after the faults";
}

}  // namespace
