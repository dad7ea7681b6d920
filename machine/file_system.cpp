/*
 * Maps DOS paths onto files below one host folder and serves open, read, seek and close on them
 * through a table of numbered handles. A path is first cut into names, then walk() matches the
 * directory names one by one against the host's listings, and resolve() treats the last name
 * separately because its failures carry different error codes. The constructor must set the root
 * before it walks to the current directory, since the walk builds its host paths from that root.
 * open() is the one place that fills a handle slot; the other handle services reject an empty one.
 * Listings and file reads add to a shared work counter, which is why it changes even in const
 * methods.
 */
#include "machine/file_system.h"

#include "fat/records.h"
#include "host/folder.h"
#include "host/report_text.h"
#include "machine/dos_errors.h"
#include "machine/errors.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace machine {

namespace {

constexpr size_t HandleCount = 20;     // the job file table of a PSP
constexpr size_t FirstFileHandle = 5;  // 0 to 4 are the standard devices
constexpr uint8_t AccessModeMask = 0x07;

// Changes ASCII letters only, whatever the locale; other bytes stay as they are, so names with
// accented letters match only when those bytes are identical.
std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& character : result)
        if (character >= 'a' && character <= 'z') character = char(character - 'a' + 'A');
    return result;
}

// Characters that DOS refuses in a name (wildcards included: Open File takes no pattern).
bool validName(std::string_view name) {
    for (char character : name) {
        // Slashes are not in the list because splitDosPath has already cut the path at them. A
        // colon after the drive prefix is refused here.
        if (static_cast<unsigned char>(character) < 0x20 || std::strchr("\"*+,:;<=>?[]|", character)) return false;
    }
    return !name.empty();
}

// Follows symbolic links and removes . and .. on the host side, so the result can be compared with
// the root by prefix. Gives nothing if the path does not exist.
std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

std::string join(const std::string& root, const std::vector<std::string>& names) {
    std::string path = root;
    for (const std::string& name : names) path += "/" + name;
    return path;
}

// The entry of `directory` whose name reads `dosName` in upper case: the one spelled exactly so
// first, else the first in sorted order. `workBytes` grows by the directory entries listed, as
// DOS reads them: fat::DirectoryEntryBytes each.
std::optional<std::string> findEntry(const std::string& directory, const std::string& dosName, uint64_t& workBytes) {
    const host::Result<std::vector<std::string>> names = host::folderEntries(directory);
    if (!names) return std::nullopt;
    workBytes += uint64_t(names->size()) * fat::DirectoryEntryBytes;
    std::vector<std::string> matches;
    for (const std::string& name : *names)
        if (upperCase(name) == dosName) matches.push_back(name);
    if (matches.empty()) return std::nullopt;
    if (std::find(matches.begin(), matches.end(), dosName) != matches.end()) return dosName;
    // The smallest name in byte order, so the choice does not depend on the order of the listing:
    // of "Readme.txt" and "readme.txt", "Readme.txt" wins.
    return *std::min_element(matches.begin(), matches.end());
}

struct SplitPath {
    bool otherDrive = false;
    bool absolute = false;
    std::vector<std::string> names;
};

SplitPath splitDosPath(std::string_view path) {
    SplitPath split;
    if (path.size() >= 2 && path[1] == ':') {
        split.otherDrive = upperCase(path.substr(0, 1)) != "C";
        path.remove_prefix(2);
    }
    split.absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (split.absolute) path.remove_prefix(1);
    size_t start = 0;
    // Runs one step past the last character so that the final name is stored too: "X\Y.EXE" gives
    // "X" and "Y.EXE". A trailing or doubled slash leaves an empty name, which the callers refuse:
    // "X\" gives "X" and "".
    for (size_t index = 0; index <= path.size(); ++index) {
        if (index == path.size() || path[index] == '\\' || path[index] == '/') {
            split.names.emplace_back(path.substr(start, index - start));
            start = index + 1;
        }
    }
    // "C:\" and "C:" name the directory itself.
    if (split.names.size() == 1 && split.names[0].empty()) split.names.clear();
    return split;
}

}  // namespace

FileSystem::FileSystem(const std::string& hostFolder, const std::string& currentDirectory) : handles_(HandleCount) {
    const std::optional<std::string> real = realPath(hostFolder);
    struct stat status {};
    if (!real || ::stat(real->c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw ConfigurationError("drive C: folder " + host::quoted(hostFolder) + " is not a directory");
    root_ = *real;

    // The walk starts at the top of the drive with no names, so "TOOLS" and "\TOOLS" select the
    // same directory here.
    const SplitPath split = splitDosPath(currentDirectory);
    uint16_t error = 0;
    std::vector<std::string> names;
    if (split.otherDrive || !walk(split.names, names, error))
        throw ConfigurationError("current directory " + host::quoted(currentDirectory) +
                                 " is not a directory of drive C:");
    current_ = names;
}

bool FileSystem::inside(const std::string& path) const {
    // The character after the prefix must be a slash, or with root "/srv/c" the sibling "/srv/c2"
    // would pass. Root "/" already ends in that slash, so the test is skipped for it.
    return path == root_ || (path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
                             (root_ == "/" || path[root_.size()] == '/'));
}

// `hostNames` is both the starting directory and the result; after a failure it may hold part of
// the way. `error` is set before each name is examined, so every early return carries it.
bool FileSystem::walk(const std::vector<std::string>& names, std::vector<std::string>& hostNames,
                      uint16_t& error) const {
    for (const std::string& name : names) {
        error = code(DosError::PathNotFound);
        if (name == ".") continue;
        if (name == "..") {
            if (hostNames.empty()) return false;  // above the top of drive C:
            // Drops the last name as it was walked, not the parent of a link's target: after a
            // linked directory, .. leads back to where the link stands.
            hostNames.pop_back();
            continue;
        }
        if (!validName(name)) return false;
        const std::optional<std::string> entry = findEntry(join(root_, hostNames), upperCase(name), workBytes_);
        if (!entry) return false;
        hostNames.push_back(*entry);
        // Checked after every name, because a link at any level could lead out of the folder
        // before the next listing is made.
        const std::optional<std::string> real = realPath(join(root_, hostNames));
        struct stat status {};
        if (!real || !inside(*real) || ::stat(real->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    }
    error = 0;
    return true;
}

FileSystem::PathResult FileSystem::resolve(std::string_view dosPath) const {
    SplitPath split = splitDosPath(dosPath);
    if (split.otherDrive) return {code(DosError::PathNotFound), {}};
    if (split.names.empty()) return {code(DosError::FileNotFound), {}};

    const std::string last = split.names.back();
    split.names.pop_back();
    std::vector<std::string> hostNames = split.absolute ? std::vector<std::string>{} : current_;
    uint16_t error = 0;
    if (!walk(split.names, hostNames, error)) return {error, {}};
    if (last.empty() || last == "." || last == ".." || !validName(last)) return {code(DosError::FileNotFound), {}};

    const std::optional<std::string> entry = findEntry(join(root_, hostNames), upperCase(last), workBytes_);
    if (!entry) return {code(DosError::FileNotFound), {}};
    hostNames.push_back(*entry);
    const std::optional<std::string> real = realPath(join(root_, hostNames));
    if (!real || !inside(*real)) return {code(DosError::FileNotFound), {}};
    struct stat status {};
    if (::stat(real->c_str(), &status) != 0) return {code(DosError::FileNotFound), {}};
    // An existing directory is told apart from a missing name: opening it gives access denied, not
    // file not found.
    if (S_ISDIR(status.st_mode)) return {code(DosError::AccessDenied), {}};
    if (!S_ISREG(status.st_mode)) return {code(DosError::FileNotFound), {}};
    return {0, *real};
}

std::optional<std::string> FileSystem::dosPathOf(const std::string& hostPath) const {
    const std::optional<std::string> real = realPath(hostPath);
    if (!real || !inside(*real) || *real == root_) return std::nullopt;
    std::string dosPath = "C:";
    // With root "/srv/c", "/srv/c/tools/a.exe" leaves "/tools/a.exe" and becomes "C:\TOOLS\A.EXE".
    // For root "/" nothing is cut, since the leading slash is needed as the first backslash.
    for (char character : real->substr(root_ == "/" ? 0 : root_.size())) dosPath += character == '/' ? '\\' : character;
    return upperCase(dosPath);
}

FileResult FileSystem::open(std::string_view dosPath, uint8_t mode) {
    const uint8_t access = mode & AccessModeMask;
    if (access > 2) return {true, code(DosError::InvalidAccessCode)};
    // Resolved before the write modes are refused, so a missing file reports that it is missing
    // whatever access was asked for.
    const PathResult resolution = resolve(dosPath);
    if (resolution.error != 0) return {true, resolution.error};
    // Drive C: is read-only: nothing in this machine writes a file.
    if (access != 0) return {true, code(DosError::AccessDenied)};

    // The lowest free slot is taken, as DOS does. Slots 0 to 4 are never filled, which leaves 15
    // files open at once.
    size_t handle = FirstFileHandle;
    while (handle < handles_.size() && handles_[handle]) ++handle;
    if (handle == handles_.size()) return {true, code(DosError::TooManyOpenFiles)};

    // The resolved path contains no links, so O_NOFOLLOW refuses a link put in place of the file
    // since then. The type is then checked again on the open descriptor itself.
    host::Result<host::Descriptor> opened = host::Descriptor::open(resolution.hostPath, O_RDONLY | O_NOFOLLOW);
    if (!opened) return {true, code(DosError::AccessDenied)};
    const host::Result<struct stat> status = opened->status();
    if (!status || !S_ISREG(status->st_mode)) return {true, code(DosError::FileNotFound)};
    handles_[handle] = OpenFile{std::move(opened).value(), 0};
    return {false, uint16_t(handle)};
}

FileResult FileSystem::close(uint16_t handle) {
    if (handle < FirstFileHandle) return {false, 0};  // a standard device: nothing to release
    if (handle >= handles_.size() || !handles_[handle]) return {true, code(DosError::InvalidHandle)};
    handles_[handle].reset();
    return {false, 0};
}

FileResult FileSystem::read(uint16_t handle, uint8_t* destination, uint16_t count) {
    if (handle >= handles_.size() || !handles_[handle]) return {true, code(DosError::InvalidHandle)};
    OpenFile& file = *handles_[handle];
    // Reads at an explicit offset, so `position` alone decides where the next read starts and
    // seek() need not touch the descriptor. It advances by the bytes delivered, which may be fewer
    // than `count`, and stays put on failure.
    const host::Result<size_t> done = file.descriptor.readUpToAt(destination, count, off_t(file.position));
    if (!done) return {true, code(DosError::AccessDenied)};
    workBytes_ += *done;
    file.position += uint32_t(*done);
    return {false, uint16_t(*done)};
}

SeekResult FileSystem::seek(uint16_t handle, uint8_t method, uint32_t distance) {
    if (handle >= handles_.size() || !handles_[handle]) return {true, code(DosError::InvalidHandle), 0};
    OpenFile& file = *handles_[handle];
    const host::Result<struct stat> status = file.descriptor.status();
    if (!status) return {true, code(DosError::AccessDenied), 0};
    // Sizes beyond 32 bits are held at the maximum; a plain cast would turn exactly 4 GiB into 0.
    const uint32_t size = status->st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(status->st_size);
    // Positions are 32-bit: a distance from the current place or the end wraps as DOS's does, so
    // a "negative" distance moves back, and a place past the end is allowed (reads there give 0).
    switch (method) {
    case 0: file.position = distance; break;
    case 1: file.position = file.position + distance; break;
    // With a size of 1000, distance FFFFFFF0h (-16) gives position 984.
    case 2: file.position = size + distance; break;
    default: return {true, code(DosError::InvalidFunction), 0};
    }
    return {false, 0, file.position};
}

}  // namespace machine
