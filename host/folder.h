// Folders: the one that holds a path, and the names in one, read through a directory stream that
// is closed before they are given.
#pragma once

#include "host/result.h"

#include <string>
#include <vector>

namespace host {

// The folder part of `path`: "a/b" -> "a", "/b" -> "/", "b" -> ".". Nothing is looked up.
std::string folderOf(const std::string& path);

// Every name in `folder` but "." and "..", in the order the file system gives them.
[[nodiscard]] Result<std::vector<std::string>> folderEntries(const std::string& folder);

}  // namespace host
