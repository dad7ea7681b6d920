#include "selffile/host_file.h"

#include "selffile/report_text.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstring>

namespace selffile {

namespace {

std::string systemError(const std::string& what, const std::string& path) {
    return what + " '" + printable(path) + "': " + std::strerror(errno);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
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
    struct sigaction previous_[std::size(EndingSignals)] {};
};

mode_t creationMode() {
    // New files get the usual 0666 less the umask, as any other tool would create them.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

InputFile::~InputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool InputFile::open(const std::string& path, std::string& error) {
    path_ = path;
    // Not blocking: a FIFO's open would wait for a writer. It is refused below, as soon as it is
    // known not to be a regular file; for a regular file the flag changes nothing.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor_ < 0) {
        error = systemError("cannot open", path);
        return false;
    }
    struct stat status;
    if (::fstat(descriptor_, &status) != 0) {
        error = systemError("cannot examine", path);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = quoted(path) + " is " + (S_ISDIR(status.st_mode) ? "a folder" : "not a regular file");
        return false;
    }
    size_ = static_cast<uint64_t>(status.st_size);
    identity_ = {status.st_dev, status.st_ino};
    return true;
}

bool InputFile::readAt(uint64_t offset, void* buffer, size_t count, std::string& error) {
    uint8_t* target = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(descriptor_, target, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = systemError("cannot read", path_);
            return false;
        }
        if (got == 0) {
            error = quoted(path_) + " ended early (was it changed while being read?)";
            return false;
        }
        target += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, FileIdentity& identity,
                   std::string& error) {
    InputFile file;
    if (!file.open(path, error)) return false;
    // No input of this tool is larger than a diskette image or a DOS executable; a limit keeps a
    // wrong argument (a disk device, a huge file) from exhausting memory.
    constexpr uint64_t LargestInputBytes = 64u * 1024 * 1024;
    if (file.size() > LargestInputBytes) {
        error =
            quoted(path) + " is too large (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    bytes.resize(static_cast<size_t>(file.size()));
    identity = file.identity();
    return file.readAt(0, bytes.data(), bytes.size(), error);
}

bool namesStandardOutput(const std::string& path) { return path == StandardOutputName; }

std::string shownOutputName(const std::string& path) {
    return namesStandardOutput(path) ? "standard output" : printable(path);
}

std::FILE* reportStreamFor(const std::string& path) {
    return namesStandardOutput(path) ? stderr : stdout;
}

namespace {

// Follows symbolic links from `path` to the name that is not one (which need not exist yet).
bool followLinks(const std::string& path, std::string& resolved, std::string& error) {
    constexpr int LargestLinkChain = 40;  // as the kernel's own limit
    resolved = path;
    for (int hop = 0; hop < LargestLinkChain; ++hop) {
        struct stat status;
        if (::lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::vector<char> target(static_cast<size_t>(status.st_size) + 2);
        const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            error = systemError("cannot read the symbolic link", resolved);
            return false;
        }
        const std::string link(target.data(), static_cast<size_t>(length));
        resolved = link.front() == '/' ? link : folderOf(resolved) + "/" + link;
    }
    error = quoted(path) + ": too many levels of symbolic links";
    return false;
}

// Whether an existing `path` may be replaced by a new regular file.
bool replaceable(const std::string& path, const struct stat& existing,
                 const std::vector<FileIdentity>& inputs, std::string& error) {
    for (const FileIdentity& input : inputs) {
        if (existing.st_dev == input.device && existing.st_ino == input.inode) {
            error = quoted(path) + " is one of the input files; it is not overwritten";
            return false;
        }
    }
    if (S_ISBLK(existing.st_mode) || S_ISCHR(existing.st_mode)) {
        error = quoted(path) + " is a device, not a file (to put an image onto a diskette drive, use "
                               "'mervok write')";
        return false;
    }
    if (S_ISDIR(existing.st_mode)) {
        error = quoted(path) + " is a folder";
        return false;
    }
    if (!S_ISREG(existing.st_mode)) {
        error = quoted(path) + " is not a regular file";
        return false;
    }
    return true;
}

bool writeParts(int descriptor, const std::vector<ByteRange>& parts) {
    for (const ByteRange& part : parts) {
        if (!writeAll(descriptor, part.bytes, part.count)) return false;
    }
    return true;
}

bool writeToStandardOutput(const std::vector<ByteRange>& parts, std::string& error) {
    if (::isatty(STDOUT_FILENO)) {
        error = "standard output is a terminal; redirect it to a file or a pipe";
        return false;
    }
    if (!writeParts(STDOUT_FILENO, parts)) {
        error = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// `mode`: the permissions of the new file (those of the file it replaces, if there is one).
bool replaceAtomically(const std::string& path, const std::vector<ByteRange>& parts, mode_t mode,
                       std::string& error) {
    std::string temporary = folderOf(path) + "/." + baseNameOf(path) + ".XXXXXX";
    TemporaryFileGuard guard;
    guard.hold();
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor >= 0) pendingTemporary = temporary.c_str();
    guard.release();
    if (descriptor < 0) {
        error = systemError("cannot create a file in the folder of", path);
        return false;
    }
    bool written = writeParts(descriptor, parts);
    if (written) written = ::fchmod(descriptor, mode) == 0;
    if (written) written = ::fsync(descriptor) == 0;
    if (::close(descriptor) != 0) written = false;
    if (!written) {
        error = systemError("cannot write", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    guard.hold();
    const bool renamed = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (renamed) pendingTemporary = nullptr;
    guard.release();
    if (!renamed) {
        error = systemError("cannot rename the new file to", path);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool writeOutput(const std::string& path, const std::vector<ByteRange>& parts,
                 const std::vector<FileIdentity>& inputs, std::string& error) {
    if (namesStandardOutput(path)) return writeToStandardOutput(parts, error);
    std::string resolved;
    if (!followLinks(path, resolved, error)) return false;
    struct stat existing;
    const bool exists = ::stat(resolved.c_str(), &existing) == 0;
    if (exists && !replaceable(resolved, existing, inputs, error)) return false;
    // A replaced file keeps its permissions; a new one gets those of any new file.
    return replaceAtomically(resolved, parts, exists ? mode_t(existing.st_mode & 07777) : creationMode(), error);
}

} // namespace selffile
