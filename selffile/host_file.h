// Files on the host for the subcommands: inputs read by position, and outputs that appear whole
// or not at all, never in place of one of the inputs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace selffile {

// A file is the same file as another when device and inode agree, whatever the names.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file read-only; false with `error` set otherwise.
    [[nodiscard]] bool open(const std::string& path, std::string& error);

    uint64_t size() const { return size_; }
    FileIdentity identity() const { return identity_; }

    // Reads exactly `count` bytes from `offset`; false with `error` set otherwise.
    [[nodiscard]] bool readAt(uint64_t offset, void* buffer, size_t count, std::string& error);

private:
    int descriptor_ = -1;
    uint64_t size_ = 0;
    FileIdentity identity_{};
    std::string path_;
};

// Reads a whole regular file.
[[nodiscard]] bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                                 FileIdentity& identity, std::string& error);

struct ByteRange {
    const uint8_t* bytes;
    size_t count;
};

// The output name that stands for standard output.
constexpr char StandardOutputName[] = "-";
bool namesStandardOutput(const std::string& path);
// The output as a report names it: the path, or "standard output".
std::string shownOutputName(const std::string& path);
// Where the report of a command goes: standard error while the output is standard output.
std::FILE* reportStreamFor(const std::string& path);

// Writes `parts` one after the other to `path` through a temporary file in the same folder and a
// rename, so that `path` either keeps what it had or holds all of the new bytes. A symbolic link
// is followed and the file it names is replaced, so that the link stays a link. Refuses when the
// file named is one of `inputs` (by any name or link), or anything but a regular file: a device
// (pointing to `mervok write`), a FIFO, a socket or a folder. `path` "-" is standard output,
// refused when that is a terminal.
[[nodiscard]] bool writeOutput(const std::string& path, const std::vector<ByteRange>& parts,
                               const std::vector<FileIdentity>& inputs, std::string& error);

} // namespace selffile
