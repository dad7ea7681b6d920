// The storage map's users that need no root: another process of the same user that holds an
// image file open (for writing, or only reading), maps it shared and writable, or holds its image
// lock, each seen by `checkNotInUse` (a writer) and `checkNotBeingWritten` (a reader). The stacks
// (loop devices, partitions, overlays, mounts) are proven as root in tests/cli/.
#include "drive/in_use.h"
#include "drive/storage_map.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

enum class Hold {
    Reading,
    Writing,
    SharedMapping,
    ImageLock
};

// Another process that holds `path` as `hold` until it is destroyed.
class Holder {
public:
    Holder(const std::string& path, Hold hold) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int file = ::open(path.c_str(), hold == Hold::Reading || hold == Hold::ImageLock ? O_RDONLY : O_RDWR);
            if (file < 0) ::_exit(1);
            if (hold == Hold::SharedMapping) {
                if (::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0) == MAP_FAILED) ::_exit(1);
                ::close(file);  // the mapping alone holds the file now
            }
            if (hold == Hold::ImageLock && !drive::lockImage(file, false)) ::_exit(1);
            if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        ready_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Holder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

std::string processName(pid_t pid) { return ", process " + std::to_string(pid); }

TEST(StorageMap, ExtentsMeetOnlyOnTheSameBaseAndOverlappingBytes) {
    const drive::Extent disk{true, 8, 0, 32768, 737280};
    struct Case {
        drive::Extent other;
        bool meets;
    };
    const Case cases[] = {
        {{true, 8, 0, 0, 32768}, false},        // just in front of it
        {{true, 8, 0, 0, 32769}, true},         // its first byte
        {{true, 8, 0, 770047, 1}, true},        // its last byte
        {{true, 8, 0, 770048, 512}, false},     // just behind it
        {{true, 9, 0, 32768, 737280}, false},   // another disk
        {{false, 8, 0, 32768, 737280}, false},  // a file, not the disk 8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disk.overlaps(c.other), c.meets) << c.other.offset << "+" << c.other.length;
        EXPECT_EQ(c.other.overlaps(disk), c.meets) << "both ways";
    }
}

// What another process does with the image, and what a writer and a reader are told.
TEST(StorageMap, AnotherProcessUsingAnImageFile) {
    const testsupport::ScratchFolder folder;
    const std::string path = folder.put("held.img", testsupport::Bytes(737280, 0xF6)).string();
    struct Case {
        Hold hold;
        const char* writerText;  // empty: the writer may go on
        const char* readerText;  // empty: the reader may go on
    };
    const Case cases[] = {
        {Hold::Writing, "is in use: held open for writing by ", "is held open for writing by "},
        {Hold::SharedMapping, "is in use: mapped shared and writable by ", "is mapped shared and writable by "},
        {Hold::ImageLock, "is in use: locked by ", ""},  // a reader's lock: 100 and 201, not 101
        {Hold::Reading, "", ""},
    };
    for (const Case& c : cases) {
        const Holder holder(path, c.hold);
        ASSERT_TRUE(holder.ready());
        const int target = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(target, 0);
        const host::Status writer = drive::checkNotInUse(target, path, drive::Access::Write, {});
        const host::Status reader = drive::checkNotBeingWritten(target, path);
        ::close(target);
        if (*c.writerText == '\0') {
            EXPECT_TRUE(writer.ok()) << writer.error().message;
        } else {
            ASSERT_FALSE(writer.ok()) << c.writerText;
            EXPECT_NE(writer.error().message.find(c.writerText), std::string::npos) << writer.error().message;
            EXPECT_NE(writer.error().message.find(processName(holder.pid())), std::string::npos)
                << writer.error().message;
        }
        if (*c.readerText == '\0') {
            EXPECT_TRUE(reader.ok()) << reader.error().message;
        } else {
            ASSERT_FALSE(reader.ok()) << c.readerText;
            EXPECT_NE(reader.error().message.find(c.readerText), std::string::npos) << reader.error().message;
        }
    }
}

// The image lock of a writer alone (taken on a descriptor that only reads, so that no descriptor
// open for writing tells first): another process's writer and reader are both refused, the
// reader by byte 101, which says that the holder writes.
TEST(StorageMap, AWritersImageLockKeepsOthersOut) {
    const testsupport::ScratchFolder folder;
    const std::string path = folder.put("locked.img", testsupport::Bytes(737280, 0)).string();
    const int writer = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(drive::lockImage(writer, true));
    const std::string holder = "locked by ";
    const pid_t child = ::fork();
    if (child == 0) {
        const int other = ::open(path.c_str(), O_RDWR);
        const host::Status written = drive::checkNotInUse(other, path, drive::Access::Write, {});
        const host::Status read = drive::checkNotBeingWritten(other, path);
        const auto names = [&holder](const host::Status& status) {
            return !status.ok() && status.error().message.find(holder) != std::string::npos &&
                   status.error().message.find(processName(::getppid())) != std::string::npos;
        };
        ::_exit(names(written) && names(read) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was not seen, or not named";
    // The own lock does not refuse the own descriptor.
    EXPECT_TRUE(drive::checkNotInUse(writer, path, drive::Access::Write, {}).ok());
    ::close(writer);
}

}  // namespace
