// Where the files that travel with this program are: the folder of its own executable, with
// dos/ beside it in a build tree (build/bin/mervok) or share/mervok/ in an installation
// (PREFIX/bin/mervok).
#pragma once

#include "host/result.h"

#include <string>
#include <vector>

namespace host {

// The folder that holds this program's executable, from /proc/self/exe.
[[nodiscard]] Result<std::string> programFolder();

// The first of `places` (relative to programFolder()) that exists, as an absolute path without
// "." or ".." in it; empty when none does.
[[nodiscard]] Result<std::string> firstBesideProgram(const std::vector<std::string>& places);

}  // namespace host
