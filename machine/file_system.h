// Drive C: as a host folder, and the process's file handles.
//
// DOS paths (C:\X\Y.EXE, X\Y.EXE relative to the current directory, . and .., either slash) are
// resolved one name at a time, each name compared case-insensitively with the host folder's
// entries as they stand. A path never leaves the folder: .. at its top, or a symbolic link whose
// target lies outside it, fails as a missing name does (error 2 for the last name, 3 for a
// directory on the way).
#pragma once

#include "host/descriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct [[nodiscard]] FileResult {
    bool failed = false;
    uint16_t value = 0;  // the error code on failure; a handle or a byte count on success
};

struct [[nodiscard]] SeekResult {
    bool failed = false;
    uint16_t error = 0;
    uint32_t position = 0;
};

class FileSystem {
public:
    // `hostFolder` must be an existing directory; `currentDirectory` a DOS path to a directory
    // inside it. Throws ConfigurationError otherwise.
    FileSystem(const std::string& hostFolder, const std::string& currentDirectory);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // The host path of a DOS path that names an existing regular file, or the DOS error code.
    struct PathResult {
        uint16_t error = 0;
        std::string hostPath;
    };
    PathResult resolve(std::string_view dosPath) const;

    // The DOS path of a host file that lies inside the folder (C:\TOOLS\MERVOK.EXE), or nothing.
    std::optional<std::string> dosPathOf(const std::string& hostPath) const;

    FileResult open(std::string_view dosPath, uint8_t mode);
    FileResult close(uint16_t handle);
    FileResult read(uint16_t handle, uint8_t* destination, uint16_t count);
    SeekResult seek(uint16_t handle, uint8_t method, uint32_t distance);

    const std::string& root() const { return root_; }

    // The host work of the services so far, in bytes: those read from files, and the directory
    // entries listed while paths were resolved (32 bytes each, as DOS reads them).
    uint64_t workBytes() const { return workBytes_; }

private:
    struct OpenFile {
        host::Descriptor descriptor;
        uint32_t position = 0;
    };
    // Resolves the directory part: host directory names below the root.
    bool walk(const std::vector<std::string>& names, std::vector<std::string>& hostNames, uint16_t& error) const;
    bool inside(const std::string& realPath) const;

    std::string root_;                  // the folder's real path
    std::vector<std::string> current_;  // host names of the current directory below the root
    std::vector<std::optional<OpenFile>> handles_;
    mutable uint64_t workBytes_ = 0;
};

}  // namespace machine
