// Drive C: as a host folder: DOS paths resolved case-insensitively and never outside it, and the
// handles of Open, Move File Pointer, Read and Close.
#include "machine/dos_errors.h"
#include "machine/errors.h"
#include "machine/file_system.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using machine::FileSystem;
using machinetest::ScratchFolder;

// Each test gets a fresh tree: mixed-case names inside the folder, one file in a second folder
// outside it, and three symbolic links. LINK.TXT and AWAY lead outside and must be refused, while
// BACK.TXT points back to ROOT.TXT inside and must work.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.put("Tools/Mervok.Exe", {'M', 'Z'});
        folder.put("ROOT.TXT", {'R'});
        std::filesystem::create_directories(folder.path() / "Tools" / "Empty");
        outside.put("SECRET.TXT", {'S'});
        std::filesystem::create_symlink(outside.path() / "SECRET.TXT", folder.path() / "LINK.TXT");
        std::filesystem::create_symlink(outside.path(), folder.path() / "AWAY");
        std::filesystem::create_symlink(folder.path() / "ROOT.TXT", folder.path() / "Tools" / "BACK.TXT");
    }

    // Builds a new FileSystem for each call, so every case can have its own current directory and
    // nothing carries over. The constructor throws on a bad current directory, so `current` must
    // name a folder that exists inside.
    uint16_t errorOf(const char* path, const char* current = "C:\\") {
        return FileSystem(folder.path().string(), current).resolve(path).error;
    }

    ScratchFolder folder, outside;
};

TEST_F(PathTest, ResolvesDosPathsCaseInsensitivelyWithEitherSlash) {
    // The resolved path comes back in canonical form, so the expected one is made canonical too;
    // otherwise a scratch folder that is itself reached through a link would not compare equal.
    const std::string expected = (std::filesystem::canonical(folder.path()) / "Tools/Mervok.Exe").string();
    for (const char* path : {"C:\\TOOLS\\MERVOK.EXE", "c:/tools/mervok.exe", "\\Tools\\.\\MERVOK.EXE",
                             "TOOLS\\..\\TOOLS\\MERVOK.EXE", "C:TOOLS\\MERVOK.EXE"}) {
        const FileSystem::PathResult resolution = FileSystem(folder.path().string(), "C:\\").resolve(path);
        EXPECT_EQ(resolution.error, 0) << path;
        EXPECT_EQ(resolution.hostPath, expected) << path;
    }
    // A name without a leading slash starts at the current directory. In the second call that
    // directory is given without a drive and in lower case, and ".." climbs from it to
    // C:\ROOT.TXT.
    EXPECT_EQ(errorOf("MERVOK.EXE", "C:\\TOOLS"), 0);
    EXPECT_EQ(errorOf("..\\ROOT.TXT", "\\tools"), 0);
    // A symbolic link that stays inside the folder is followed.
    EXPECT_EQ(errorOf("C:\\TOOLS\\BACK.TXT"), 0);
}

TEST_F(PathTest, NeverLeavesTheFolder) {
    struct Case {
        const char* path;
        const char* current;
        uint16_t error;
    };
    const Case cases[] = {
        {"C:\\..\\SECRET.TXT", "C:\\", 3},  // above the top of drive C:
        {"..\\..\\SECRET.TXT", "C:\\TOOLS", 3},
        {"\\TOOLS\\..\\..\\ROOT.TXT", "C:\\", 3},
        {"C:\\LINK.TXT", "C:\\", 2},          // a link to a file outside
        {"C:\\AWAY\\SECRET.TXT", "C:\\", 3},  // a link to a folder outside
        {"A:\\ROOT.TXT", "C:\\", 3},          // the diskette drives hold no files here
        {"C:\\MISSING.TXT", "C:\\", 2},
        {"C:\\MISSING\\ROOT.TXT", "C:\\", 3},
        {"C:\\ROOT.TXT\\X", "C:\\", 3},  // a file is no directory
        {"C:\\TOOLS", "C:\\", 5},        // a directory is no file
        {"C:\\*.TXT", "C:\\", 2},        // no patterns
        {"", "C:\\", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.path, c.current), c.error) << c.path;
}

TEST_F(PathTest, RefusesACurrentDirectoryOutsideOrMissing) {
    EXPECT_NO_THROW(FileSystem(folder.path().string(), "C:\\TOOLS\\EMPTY"));
    // The current directory is checked when the object is made, by the same limits as a path:
    // above the top, through a link to the outside, missing, on another drive, or a file instead
    // of a folder.
    for (const char* current : {"C:\\..", "C:\\AWAY", "C:\\NOWHERE", "A:\\", "C:\\ROOT.TXT"})
        EXPECT_THROW(FileSystem(folder.path().string(), current), machine::ConfigurationError) << current;
    EXPECT_THROW(FileSystem((folder.path() / "ROOT.TXT").string(), "C:\\"), machine::ConfigurationError);
}

TEST_F(PathTest, GivesTheDosPathOfAFileInside) {
    FileSystem files(folder.path().string(), "C:\\");
    // The DOS path is upper-cased whatever case the host uses; a host file outside the folder has
    // no DOS path at all.
    EXPECT_EQ(files.dosPathOf((folder.path() / "Tools/Mervok.Exe").string()), "C:\\TOOLS\\MERVOK.EXE");
    EXPECT_EQ(files.dosPathOf((outside.path() / "SECRET.TXT").string()), std::nullopt);
}

TEST(FileHandles, SeekReadAndCloseAsDosDoes) {
    ScratchFolder folder;
    folder.put("DATA.BIN", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    FileSystem files(folder.path().string(), "C:\\");
    const machine::FileResult opened = files.open("data.bin", 0);
    ASSERT_FALSE(opened.failed);
    EXPECT_EQ(opened.value, 5) << "0 to 4 are the standard devices";
    const uint16_t handle = opened.value;

    EXPECT_EQ(files.seek(handle, 2, 0).position, 10u);            // the size
    EXPECT_EQ(files.seek(handle, 2, uint32_t(-3)).position, 7u);  // back from the end
    uint8_t buffer[16] = {};
    EXPECT_EQ(files.read(handle, buffer, 16).value, 3);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(files.seek(handle, 1, 0).position, 10u);
    EXPECT_EQ(files.seek(handle, 0, 2).position, 2u);
    EXPECT_EQ(files.read(handle, buffer, 2).value, 2);
    EXPECT_EQ(buffer[0], 3);

    // Beyond the end: the seek succeeds, the read gives nothing.
    const machine::SeekResult far = files.seek(handle, 0, 0xFFFFFFE0u);
    EXPECT_FALSE(far.failed);
    EXPECT_EQ(far.position, 0xFFFFFFE0u);
    const machine::FileResult nothing = files.read(handle, buffer, 32);
    EXPECT_FALSE(nothing.failed);
    EXPECT_EQ(nothing.value, 0);

    EXPECT_EQ(files.seek(handle, 3, 0).error, machine::code(machine::DosError::InvalidFunction));
    EXPECT_FALSE(files.close(handle).failed);
    EXPECT_EQ(files.read(handle, buffer, 1).value, machine::code(machine::DosError::InvalidHandle));
    EXPECT_TRUE(files.close(handle).failed);
}

TEST(FileHandles, OpensForReadingOnlyAndAtMostTwentyHandles) {
    ScratchFolder folder;
    folder.put("DATA.BIN", {1});
    FileSystem files(folder.path().string(), "C:\\");
    EXPECT_EQ(files.open("DATA.BIN", 1).value, machine::code(machine::DosError::AccessDenied));
    EXPECT_EQ(files.open("DATA.BIN", 2).value, machine::code(machine::DosError::AccessDenied));
    EXPECT_EQ(files.open("DATA.BIN", 3).value, machine::code(machine::DosError::InvalidAccessCode));
    // Handles 5 to 19 are fifteen files, which with the five standard devices make twenty. The low
    // bits of 0x40 are zero, so it still asks for reading; the higher bits do not get in the way.
    for (int handle = 5; handle < 20; ++handle) ASSERT_EQ(files.open("DATA.BIN", 0x40).value, handle);
    const machine::FileResult full = files.open("DATA.BIN", 0);
    EXPECT_TRUE(full.failed);
    EXPECT_EQ(full.value, machine::code(machine::DosError::TooManyOpenFiles));
}

}  // namespace
