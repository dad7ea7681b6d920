#include "host/descriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace host {

Error systemFailure(const std::string& what) {
    // Copied before the message is built, since allocating and strerror may change errno.
    const int number = errno;
    return {what + ": " + std::strerror(number), number};
}

Error lastSystemError() {
    const int number = errno;
    return {std::strerror(number), number};
}

namespace {

// Repeats `step(done, left)`, one read or write of at most `left` bytes behind the `done` already
// moved, until `count` bytes have moved or a step moves none (the end of a file). Gives the
// bytes moved.
template <typename Step>
Result<size_t> untilAllMoved(size_t count, Step step) {
    size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done, count - done);
        // An interrupted call moved nothing, so the same step is asked again with `done`
        // unchanged.
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) return lastSystemError();
        // For a count of 10, steps of 6 and then 0 give 6: readUpToAt passes that on, whole makes
        // an error of it.
        if (moved == 0) break;
        done += static_cast<size_t>(moved);
    }
    return done;
}

Status whole(Result<size_t> moved, size_t count) {
    if (!moved) return std::move(moved).error();
    // EndedEarly is negative and errno values are positive, so a caller can tell a short file from
    // a failed call.
    if (moved.value() != count) return Error{"it ended early", EndedEarly};
    return {};
}

}  // namespace

Status readAllAt(int descriptor, void* bytes, size_t count, off_t offset) {
    return whole(readUpToAt(descriptor, bytes, count, offset), count);
}

Result<size_t> readUpToAt(int descriptor, void* bytes, size_t count, off_t offset) {
    uint8_t* into = static_cast<uint8_t*>(bytes);
    return untilAllMoved(count, [&](size_t done, size_t left) {
        // The offset advances with `done`: from 512, with 100 bytes moved, the next read starts at
        // 612. pread leaves the descriptor's own position alone.
        return ::pread(descriptor, into + done, left, offset + static_cast<off_t>(done));
    });
}

Status writeAllAt(int descriptor, const void* bytes, size_t count, off_t offset) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    // A write that moves nothing without an error (a full medium) ends the transfer too.
    return whole(untilAllMoved(count,
                               [&](size_t done, size_t left) {
                                   return ::pwrite(descriptor, from + done, left, offset + static_cast<off_t>(done));
                               }),
                 count);
}

Status writeAll(int descriptor, const void* bytes, size_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    return whole(untilAllMoved(count, [&](size_t done, size_t left) { return ::write(descriptor, from + done, left); }),
                 count);
}

Result<size_t> readSome(int descriptor, void* bytes, size_t count) {
    for (;;) {
        const ssize_t got = ::read(descriptor, bytes, count);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return lastSystemError();
    }
}

Result<std::string> readToEnd(int descriptor, size_t limit) {
    std::string bytes;
    char piece[65536];
    for (;;) {
        const size_t got = TRY(readSome(descriptor, piece, sizeof piece));
        if (got == 0) return bytes;
        // Subtracting cannot wrap, because `bytes` never grows past the limit, while a sum could
        // with a huge limit. With a limit of 100000, a first piece of 65536 leaves room for 34464
        // more; one byte beyond that fails.
        if (got > limit - bytes.size()) return failure("more than " + std::to_string(limit) + " bytes");
        bytes.append(piece, got);
    }
}

Status sendAll(int socket, const void* bytes, size_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    return whole(
        untilAllMoved(count, [&](size_t done, size_t left) { return ::send(socket, from + done, left, MSG_NOSIGNAL); }),
        count);
}

Result<int> waitUntilReady(struct pollfd* descriptors, size_t count, int milliseconds) {
    const int ready = ::poll(descriptors, count, milliseconds);
    if (ready >= 0) return ready;
    if (errno == EINTR) return 0;
    return lastSystemError();
}

Descriptor::Descriptor(Descriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // `other` is emptied before reset closes what this object held, so the number passed over
    // never has two owners.
    if (this != &other) reset(std::exchange(other.number_, -1));
    return *this;
}

Result<Descriptor> Descriptor::open(const std::string& path, int flags, mode_t mode) {
    const int number = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (number < 0) return lastSystemError();
    return Descriptor(number);
}

int Descriptor::release() { return std::exchange(number_, -1); }

// `number` must not be the one already held: it would be closed and then kept.
void Descriptor::reset(int number) {
    // Linux releases the descriptor even when close fails; it is never closed twice.
    if (number_ >= 0) ::close(number_);
    number_ = number;
}

Status Descriptor::close() {
    if (number_ < 0) return {};
    // Emptied before the call, so that after a failed close the destructor does not close the
    // number again.
    const int number = std::exchange(number_, -1);
    if (::close(number) != 0) return lastSystemError();
    return {};
}

Result<struct stat> Descriptor::status() const {
    struct stat status {};
    // An empty Descriptor passes -1, which fstat refuses with EBADF.
    if (::fstat(number_, &status) != 0) return lastSystemError();
    return status;
}

}  // namespace host
