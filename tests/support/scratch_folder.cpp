#include "tests/support/scratch_folder.h"

#include <stdexcept>

#include <stdlib.h>

namespace testsupport {

ScratchFolder::ScratchFolder(const std::string& prefix) {
    // temp_directory_path() follows TMPDIR; mkdtemp makes the folder, so no other process has it.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder at " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() { remove(); }

std::error_code ScratchFolder::remove() {
    // Removed here, not by a shell: the folder's name comes from TMPDIR.
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
    path_.clear();
    return error;
}

std::filesystem::path ScratchFolder::put(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
    return file;
}

}  // namespace testsupport
