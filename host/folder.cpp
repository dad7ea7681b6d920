#include "host/folder.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace host {

namespace {

struct CloseFolder {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

}  // namespace

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // Only the last slash counts, so "a/b/" gives "a/b".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<std::vector<std::string>> folderEntries(const std::string& folder) {
    const std::unique_ptr<DIR, CloseFolder> stream(::opendir(folder.c_str()));
    if (stream == nullptr) return lastSystemError();
    std::vector<std::string> names;
    for (;;) {
        // readdir gives nullptr both at the end and on an error; only an error sets errno.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    // Tells an error from the end; names already gathered are dropped, so a caller never gets a
    // partial list.
    if (errno != 0) return lastSystemError();
    return names;
}

}  // namespace host
