// The names in a folder, read through a directory stream that is closed before they are given.
#pragma once

#include "host/result.h"

#include <string>
#include <vector>

namespace host {

// Every name in `folder` but "." and "..", in the order the file system gives them.
[[nodiscard]] Result<std::vector<std::string>> folderEntries(const std::string& folder);

} // namespace host
