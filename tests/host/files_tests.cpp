// Input files and folder listings: what a caller is told when a file is not what it should be or
// changes under it, and which names a folder gives.
#include "host/folder.h"
#include "host/input_file.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(InputFile, RefusesWhatIsNoRegularFileAndSaysWhenItEndsEarly) {
    const testsupport::ScratchFolder scratch;
    const std::string file = scratch.put("file.img", testsupport::Bytes(1000, 0xF6)).string();
    const std::string folder = (scratch.path() / "folder").string();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string missing = (scratch.path() / "missing").string();

    struct Case {
        std::string path;
        std::string opening;  // the error of open, or "" when it opens
    };
    const Case cases[] = {
        {file, ""},
        {folder, "'" + folder + "' is a folder"},
        {missing, "cannot open '" + missing + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        const host::Result<host::InputFile> opened = host::InputFile::open(c.path);
        EXPECT_EQ(opened ? "" : opened.error().message, c.opening) << c.path;
    }

    host::Result<host::InputFile> opened = host::InputFile::open(file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 1000u);
    uint8_t bytes[1000];
    EXPECT_TRUE(opened->readAt(0, bytes, sizeof bytes));
    EXPECT_EQ(bytes[999], 0xF6);
    // A file cut short after it was opened, as by another program: the read says so.
    ASSERT_EQ(::truncate(file.c_str(), 600), 0);
    const host::Status read = opened->readAt(500, bytes, 200);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "'" + file + "' ended early (was it changed while being read?)");
}

TEST(FolderEntries, GivesEveryNameButTheDotsAndRefusesAMissingFolder) {
    const testsupport::ScratchFolder scratch;
    for (const char* name : {"loop0", ".hidden", "a b"}) scratch.put(name, {});
    host::Result<std::vector<std::string>> names = host::folderEntries(scratch.path().string());
    ASSERT_TRUE(names) << names.error().message;
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a b", "loop0"}));

    const host::Result<std::vector<std::string>> missing = host::folderEntries((scratch.path() / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}

}  // namespace
