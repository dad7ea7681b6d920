// An open file descriptor that belongs to one owner and is closed once, and the whole transfers
// that every read and write of the host side goes through: interrupted calls (EINTR) and short
// transfers are handled here and nowhere else.
#pragma once

#include "host/result.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Error::systemError of a read that found the end of the file before all the bytes it wanted.
constexpr int EndedEarly = -1;

// Transfers on any descriptor, owned or not (standard input and output, say). Each moves all of
// `count` bytes or fails; a failure may come after part of them has moved, as on a real file.
Status readAllAt(int descriptor, void* bytes, size_t count, off_t offset);
Status writeAllAt(int descriptor, const void* bytes, size_t count, off_t offset);
Status writeAll(int descriptor, const void* bytes, size_t count);
// Up to `count` bytes from `offset`: fewer only where the file ends first.
Result<size_t> readUpToAt(int descriptor, void* bytes, size_t count, off_t offset);
// At most `count` bytes from the current position, in one call (a key from a terminal, a pipe's
// next piece); 0 at the end of the input.
Result<size_t> readSome(int descriptor, void* bytes, size_t count);
// Everything up to the end of the input; more than `limit` bytes is an error.
Result<std::string> readToEnd(int descriptor, size_t limit);
// All of `count` bytes onto a socket, without SIGPIPE when its peer has gone (an error instead).
Status sendAll(int socket, const void* bytes, size_t count);
// One poll(2) of `count` descriptors for up to `milliseconds` (-1: no bound): how many are ready.
// An interrupted wait counts as none ready, so that a caller's loop looks at its clock again.
Result<int> waitUntilReady(struct pollfd* descriptors, size_t count, int milliseconds);

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int number) : number_(number) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // open(2) with O_CLOEXEC added; the error is errno's text, for the caller to put behind
    // what it tried ("cannot open 'x'").
    static Result<Descriptor> open(const std::string& path, int flags, mode_t mode = 0);

    int get() const { return number_; }
    bool valid() const { return number_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release();
    // Closes the descriptor held, if any, and holds `number` instead.
    void reset(int number = -1);
    // Closes now and says whether the close succeeded (a file system may report a failed write
    // only here).
    Status close();

    Result<struct stat> status() const;

    Status readAllAt(void* bytes, size_t count, off_t offset) const {
        return host::readAllAt(number_, bytes, count, offset);
    }
    Status writeAllAt(const void* bytes, size_t count, off_t offset) const {
        return host::writeAllAt(number_, bytes, count, offset);
    }
    Status writeAll(const void* bytes, size_t count) const { return host::writeAll(number_, bytes, count); }
    Result<size_t> readUpToAt(void* bytes, size_t count, off_t offset) const {
        return host::readUpToAt(number_, bytes, count, offset);
    }
    Result<size_t> readSome(void* bytes, size_t count) const { return host::readSome(number_, bytes, count); }
    Result<std::string> readToEnd(size_t limit) const { return host::readToEnd(number_, limit); }

private:
    int number_ = -1;
};

}  // namespace host
