// A folder of its own for one test: made fresh under TMPDIR, removed with all it holds at the end.
#pragma once

#include "tests/support/files.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class ScratchFolder {
public:
    // A new folder named `prefix` and six random characters; throws std::runtime_error when none
    // can be made.
    explicit ScratchFolder(const std::string& prefix = "mervok-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to the file at `name` (its folders made as needed) and gives its path.
    std::filesystem::path put(const std::string& name, const Bytes& bytes) const;

    // Removes the folder now, for a test that wants to see that this works; the destructor then
    // has nothing left to do.
    std::error_code remove();

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
