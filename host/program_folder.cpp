/*
 * Finds files by their place relative to the running executable, whose path the kernel gives as a
 * link. Each candidate is tried in order against that folder.
 */
#include "host/program_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace host {

Result<std::string> programFolder() {
    const Error unknown = failure("cannot find the folder of this program (/proc/self/exe)");
    std::vector<char> self(4096);
    // readlink adds no terminating NUL, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return unknown;
    const std::string binary(self.data(), static_cast<size_t>(length));
    const size_t slash = binary.find_last_of('/');
    if (slash == std::string::npos) return unknown;
    return binary.substr(0, slash);
}

Result<std::string> firstBesideProgram(const std::vector<std::string>& places) {
    const std::string folder = TRY(programFolder());
    for (const std::string& place : places) {
        // realpath fails for a path that does not exist, so it doubles as the existence test.
        const std::unique_ptr<char, decltype(&::free)> resolved(::realpath((folder + "/" + place).c_str(), nullptr),
                                                                &::free);
        if (resolved) return std::string(resolved.get());
    }
    return std::string();
}

}  // namespace host
