// The input files of the host commands: regular files, read by position, each known by its
// identity so that no output is written over one of them.
#pragma once

#include "host/descriptor.h"
#include "host/result.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A file is the same file as another when device and inode agree, whatever the names.
struct FileIdentity {
    dev_t device;
    ino_t inode;

    // The identity of the file that `status` describes.
    static FileIdentity of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
    // Whether `status` describes this file.
    bool names(const struct stat& status) const { return device == status.st_dev && inode == status.st_ino; }
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

class InputFile {
public:
    // Opens a regular file read-only; anything else (a folder, a device, a FIFO) is refused.
    [[nodiscard]] static Result<InputFile> open(const std::string& path);

    uint64_t size() const { return size_; }
    FileIdentity identity() const { return identity_; }

    // Reads exactly `count` bytes from `offset`; a file that ends first is an error.
    [[nodiscard]] Status readAt(uint64_t offset, void* buffer, size_t count) const;

private:
    InputFile() = default;

    Descriptor descriptor_;
    uint64_t size_ = 0;
    FileIdentity identity_{};
    std::string path_;
};

struct WholeFile {
    std::vector<uint8_t> bytes;
    FileIdentity identity{};
};

// Reads a whole regular file of at most 64 MiB.
[[nodiscard]] Result<WholeFile> readWholeFile(const std::string& path);

}  // namespace host
