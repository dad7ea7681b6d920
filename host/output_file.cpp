#include "host/output_file.h"

#include "host/descriptor.h"
#include "host/folder.h"
#include "host/report_text.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>

namespace host {

namespace {

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the temporary file in `folder` for the new `baseName`: ".NAME.XXXXXX", where NAME
// is as much of the base name as the folder's file system takes in one name, cut between two
// UTF-8 characters.
std::string temporaryNameFor(const std::string& folder, const std::string& baseName) {
    constexpr size_t AroundBytes = sizeof(".") - 1 + sizeof(".XXXXXX") - 1;
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t nameBytes = longest > long(AroundBytes) ? size_t(longest) : size_t(NAME_MAX);
    size_t kept = std::min(baseName.size(), nameBytes - AroundBytes);
    while (kept > 0 && kept < baseName.size() && (static_cast<unsigned char>(baseName[kept]) & 0xC0) == 0x80) --kept;
    return "." + baseName.substr(0, kept) + ".XXXXXX";
}

// The temporary file of the write under way, which a signal that ends the process removes.
const char* volatile pendingTemporary = nullptr;
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeTemporaryAndEnd(int signalNumber) {
    if (const char* path = pendingTemporary) ::unlink(path);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// While it lives, SIGINT, SIGTERM and SIGHUP remove the temporary file before they end the
// process. The signals wait while the file is created and while the guard is set up or taken
// down, so that no file is left between the two.
class TemporaryFileGuard {
public:
    TemporaryFileGuard() {
        sigemptyset(&blocked_);
        for (int number : EndingSignals) sigaddset(&blocked_, number);
        struct sigaction action {};
        action.sa_handler = removeTemporaryAndEnd;
        sigemptyset(&action.sa_mask);
        for (size_t index = 0; index < std::size(EndingSignals); ++index)
            ::sigaction(EndingSignals[index], &action, &previous_[index]);
    }
    ~TemporaryFileGuard() {
        hold();
        pendingTemporary = nullptr;
        for (size_t index = 0; index < std::size(EndingSignals); ++index)
            ::sigaction(EndingSignals[index], &previous_[index], nullptr);
        release();
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

    void hold() { ::sigprocmask(SIG_BLOCK, &blocked_, &saved_); }
    void release() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t blocked_{};
    sigset_t saved_{};
    struct sigaction previous_[std::size(EndingSignals)]{};
};

mode_t creationMode() {
    // New files get the usual 0666 less the umask, as any other tool would create them.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool namesStandardOutput(const std::string& path) { return path == StandardOutputName; }

std::string shownOutputName(const std::string& path) {
    return namesStandardOutput(path) ? "standard output" : printable(path);
}

std::FILE* reportStreamFor(const std::string& path) { return namesStandardOutput(path) ? stderr : stdout; }

namespace {

// Follows symbolic links from `path` to the name that is not one (which need not exist yet).
Result<std::string> followLinks(const std::string& path) {
    constexpr int LargestLinkChain = 40;  // as the kernel's own limit
    std::string resolved = path;
    for (int hop = 0; hop < LargestLinkChain; ++hop) {
        struct stat status;
        if (::lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return resolved;
        std::vector<char> target(static_cast<size_t>(status.st_size) + 2);
        const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size() - 1);
        if (length < 0) return systemFailure("cannot read the symbolic link " + quoted(resolved));
        const std::string link(target.data(), static_cast<size_t>(length));
        resolved = link.front() == '/' ? link : folderOf(resolved) + "/" + link;
    }
    return failure(quoted(path) + ": too many levels of symbolic links");
}

// Whether an existing `path` may be replaced by a new regular file.
Status checkReplaceable(const std::string& path, const struct stat& existing, const std::vector<FileIdentity>& inputs) {
    for (const FileIdentity& input : inputs) {
        if (input.names(existing)) {
            return failure(quoted(path) + " is one of the input files; it is not overwritten");
        }
    }
    if (S_ISBLK(existing.st_mode) || S_ISCHR(existing.st_mode)) {
        return failure(quoted(path) + " is a device, not a file (to put an image onto a diskette drive, use "
                                      "'mervok write')");
    }
    if (S_ISDIR(existing.st_mode)) return failure(quoted(path) + " is a folder");
    if (!S_ISREG(existing.st_mode)) return failure(quoted(path) + " is not a regular file");
    return {};
}

// The file that an output `path` names once links are followed, and whether it exists (then with
// its permissions), refused where writeOutput would refuse to replace it.
struct OutputPlace {
    std::string resolved;
    bool exists = false;
    mode_t mode = 0;
};

Result<OutputPlace> placeOutput(const std::string& path, const std::vector<FileIdentity>& inputs) {
    if (path.empty()) return failure("the output's name is empty");
    OutputPlace place;
    place.resolved = TRY(followLinks(path));
    struct stat existing;
    place.exists = ::stat(place.resolved.c_str(), &existing) == 0;
    if (place.exists) {
        TRY(checkReplaceable(place.resolved, existing, inputs));
        place.mode = existing.st_mode & 07777;
    } else if (place.resolved.back() == '/') {
        return failure(quoted(path) + " names a folder, not a file");
    }
    return place;
}

Status writeParts(int descriptor, const std::vector<ByteRange>& parts) {
    for (const ByteRange& part : parts) TRY(writeAll(descriptor, part.bytes, part.count));
    return {};
}

Status checkStandardOutput() {
    if (::isatty(STDOUT_FILENO)) return failure("standard output is a terminal; redirect it to a file or a pipe");
    return {};
}

Status writeToStandardOutput(const std::vector<ByteRange>& parts) {
    TRY(checkStandardOutput());
    const Status written = writeParts(STDOUT_FILENO, parts);
    if (!written) return written.error().within("cannot write to standard output");
    return {};
}

// Everything the new file needs before it may take the place of the old one: its bytes, its
// permissions, and all of it on the medium.
Status completeFile(Descriptor file, const std::vector<ByteRange>& parts, mode_t mode) {
    TRY(writeParts(file.get(), parts));
    if (::fchmod(file.get(), mode) != 0) return lastSystemError();
    if (::fsync(file.get()) != 0) return lastSystemError();
    // A file system may report a failed write only when the file is closed.
    return file.close();
}

// `mode`: the permissions of the new file (those of the file it replaces, if there is one).
Status replaceAtomically(const std::string& path, const std::vector<ByteRange>& parts, mode_t mode) {
    const std::string folder = folderOf(path);
    std::string temporary = folder + "/" + temporaryNameFor(folder, baseNameOf(path));
    TemporaryFileGuard guard;
    guard.hold();
    Descriptor file(::mkstemp(temporary.data()));
    if (file) pendingTemporary = temporary.c_str();
    guard.release();
    if (!file) return systemFailure("cannot create a file in the folder of " + quoted(path));
    const Status completed = completeFile(std::move(file), parts, mode);
    if (!completed) {
        ::unlink(temporary.c_str());
        return completed.error().within("cannot write " + quoted(temporary));
    }
    guard.hold();
    const bool renamed = ::rename(temporary.c_str(), path.c_str()) == 0;
    const Error renameError = renamed ? Error{} : systemFailure("cannot rename the new file to " + quoted(path));
    if (renamed) pendingTemporary = nullptr;
    guard.release();
    if (!renamed) {
        ::unlink(temporary.c_str());
        return renameError;
    }
    return {};
}

}  // namespace

Status checkOutput(const std::string& path, const std::vector<FileIdentity>& inputs) {
    if (namesStandardOutput(path)) return checkStandardOutput();
    const OutputPlace place = TRY(placeOutput(path, inputs));
    // A named file, as the write will make: the rights of the folder alone do not tell (root
    // passes them on /proc, where no file can be made), nor can every file system make an
    // unnamed one.
    const std::string folder = folderOf(place.resolved);
    std::string probe = folder + "/" + temporaryNameFor(folder, baseNameOf(place.resolved));
    TemporaryFileGuard guard;
    guard.hold();
    Descriptor file(::mkstemp(probe.data()));
    if (file) pendingTemporary = probe.c_str();
    guard.release();
    if (!file) return systemFailure("cannot create a file in the folder of " + quoted(path));
    guard.hold();
    ::unlink(probe.c_str());
    pendingTemporary = nullptr;
    guard.release();
    return {};
}

Status writeOutput(const std::string& path, const std::vector<ByteRange>& parts,
                   const std::vector<FileIdentity>& inputs) {
    if (namesStandardOutput(path)) return writeToStandardOutput(parts);
    const OutputPlace place = TRY(placeOutput(path, inputs));
    // A replaced file keeps its permissions; a new one gets those of any new file.
    return replaceAtomically(place.resolved, parts, place.exists ? place.mode : creationMode());
}

}  // namespace host
