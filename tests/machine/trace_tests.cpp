// The trace and the console's kept output: bounded in memory, whole in the file and on the host.
#include "machine/console.h"
#include "machine/errors.h"
#include "machine/trace.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

// Feeds the trace and the console more than they may keep, then compares what stays in memory with
// the counters and, for the trace, with the file on disk. The file is opened before the first
// record, so it can be expected to hold the recorded lines from number 0 on. Lines carry their own
// index, which lets a test tell a dropped line from a misplaced one. Tests that touch the disk
// work in a ScratchFolder of their own.
TEST(Trace, KeepsTheLatestLinesInMemoryAndEveryLineInTheFile) {
    machinetest::ScratchFolder folder;
    const std::string path = (folder.path() / "trace.txt").string();
    // At most KeptLines may stay, so at least 2 * KeptLines + 7 lines have to be dropped.
    const size_t total = machine::Trace::KeptLines * 3 + 7;
    {
        machine::Trace trace;
        trace.openFile(path, {});
        for (size_t index = 0; index < total; ++index) trace.record("line " + std::to_string(index));
        const std::vector<std::string>& kept = trace.lines();
        // An empty list would pass the size, sum and order checks below without showing anything.
        ASSERT_FALSE(kept.empty());
        EXPECT_LE(kept.size(), machine::Trace::KeptLines);
        EXPECT_EQ(trace.linesLeftOut() + kept.size(), total);
        // In order, ending with the last line.
        for (size_t index = 0; index < kept.size(); ++index)
            ASSERT_EQ(kept[index], "line " + std::to_string(trace.linesLeftOut() + index));
    }
    // Read after the inner scope has destroyed the trace, so this check does not depend on when
    // the file is flushed.
    std::ifstream file(path);
    size_t lines = 0;
    for (std::string line; std::getline(file, line); ++lines) ASSERT_EQ(line, "line " + std::to_string(lines));
    EXPECT_EQ(lines, total);
}

TEST(Trace, EndsTheFileAtItsLimitWithOneLineThatSaysWhere) {
    machinetest::ScratchFolder folder;
    const std::string path = (folder.path() / "trace.txt").string();
    machine::Trace trace;
    // With no lines kept in memory the file is the one taker left, so active() can turn false when
    // the file is full.
    trace.keepLines(false);
    // Three lines of 7 bytes fit in 24; the fourth does not, nor does any after it.
    trace.openFile(path, {}, 24);
    for (int index = 0; index < 3; ++index) {
        trace.record("line " + std::to_string(index));
        EXPECT_TRUE(trace.active());
    }
    // This line would bring the file from 21 to 28 bytes. The cut line takes its place and may
    // itself pass the limit: 21 + 26 = 47 bytes are expected.
    trace.record("line 3");
    EXPECT_FALSE(trace.active()) << "nothing more to make lines for";
    trace.record("line 4");
    const machinetest::Bytes written = machinetest::readFile(path);
    EXPECT_EQ(std::string(written.begin(), written.end()), "line 0\nline 1\nline 2\ncut after-line=3 limit=24\n");
    EXPECT_TRUE(trace.lines().empty());
}

TEST(Trace, BoundsTheBytesKeptForLongLines) {
    machine::Trace trace;
    // Three such lines with their digit always exceed KeptBytes, whatever the division's
    // remainder, so at most two can stay.
    const std::string longLine(machine::Trace::KeptBytes / 3, 'x');
    for (int index = 0; index < 10; ++index) trace.record(longLine + std::to_string(index));
    size_t bytes = 0;
    for (const std::string& line : trace.lines()) bytes += line.size();
    EXPECT_LE(bytes, machine::Trace::KeptBytes);
    EXPECT_EQ(trace.lines().back(), longLine + "9");
}

TEST(Trace, AnExistingFileThatIsAnInputOrAFolderIsLeftAlone) {
    machinetest::ScratchFolder folder;
    const std::filesystem::path input = folder.put("input.img", {1, 2, 3});
    struct stat status {};
    ASSERT_EQ(::stat(input.c_str(), &status), 0);
    machine::Trace trace;
    // The input is named by device and inode, not by path. The bytes read back below show that the
    // refusal comes before any truncation.
    EXPECT_THROW(trace.openFile(input.string(), {{status.st_dev, status.st_ino}}), machine::ConfigurationError);
    EXPECT_EQ(machinetest::readFile(input), (machinetest::Bytes{1, 2, 3}));
    EXPECT_THROW(trace.openFile(folder.path().string(), {}), machine::ConfigurationError);
}

TEST(Console, KeepsTheFirstMebibyteAndCountsTheRest) {
    machinetest::ScratchFolder folder;
    machine::Options options = machinetest::quietOptions(folder);
    machine::Console console(options);
    // Five chunks make 1,536,000 bytes. With a limit of 1,048,576 the fourth is split: 921,600
    // bytes precede it and 126,976 of its own are kept.
    const std::string chunk(300 * 1024, 'a');
    for (int index = 0; index < 5; ++index) console.write(chunk);
    EXPECT_EQ(console.output().size(), machine::Console::KeptOutputBytes);
    EXPECT_EQ(console.outputBytes(), 5 * chunk.size());
}

}  // namespace
