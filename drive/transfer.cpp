#include "drive/transfer.h"

#include "drive/interruption.h"
#include "drive/progress.h"
#include "selffile/report_text.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace drive {

namespace {

using selffile::DiskFormat;
using selffile::SectorBytes;

// O_DIRECT wants the buffer, the offset and the count aligned to the device's logical block;
// 4,096 covers every block size in use, and every image is a whole number of such blocks.
constexpr size_t DirectAlignmentBytes = 4096;

constexpr size_t SectorsNamed = 8;

std::string quoted(const std::string& path) { return "'" + selffile::printable(path) + "'"; }

TransferOutcome failure(uint32_t chunksDone, const std::string& what) {
    return {TransferEnd::Failed, chunksDone, what + ": " + std::strerror(errno)};
}

bool transferAll(bool reading, int descriptor, uint8_t* bytes, size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t done = reading ? ::pread(descriptor, bytes, count, offset)
                                     : ::pwrite(descriptor, bytes, count, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;  // the target ended early
            return false;
        }
        bytes += done;
        count -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

// Opens a second descriptor of the target that reads past the page cache.
int openForReadBack(const Target& target, ReadBackRoute& route) {
    int descriptor = ::open(target.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_DIRECT);
    if (descriptor >= 0) {
        route = ReadBackRoute::DirectInput;
        return descriptor;
    }
    if (errno != EINVAL) return -1;
    descriptor = ::open(target.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return -1;
    if (target.isBlockDevice() && ::ioctl(descriptor, BLKFLSBUF, 0) == 0) {
        route = ReadBackRoute::BufferFlushed;
    } else {
        // Dropping clean pages makes the next read come from the file system's storage.
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        route = ReadBackRoute::CacheDropped;
    }
    return descriptor;
}

struct FreeAligned {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

} // namespace

TransferOutcome writeImage(const Target& target, const DiskFormat& format,
                           const std::vector<uint8_t>& image) {
    constexpr uint32_t bytesPerChunk = format::ChunkBytes;
    Progress progress("writing", format.chunkCount, bytesPerChunk);
    TransferOutcome outcome;
    for (; outcome.chunksDone < format.chunkCount; ++outcome.chunksDone) {
        if (InterruptionGuard::interrupted()) {
            outcome.end = TransferEnd::Interrupted;
            break;
        }
        const uint32_t chunk = outcome.chunksDone;
        const size_t offset = size_t{chunk} * bytesPerChunk;
        if (!transferAll(false, target.descriptor(), const_cast<uint8_t*>(image.data()) + offset,
                         bytesPerChunk, static_cast<off_t>(offset))) {
            return failure(chunk, "cannot write chunk " + std::to_string(chunk + 1) + " (sectors " +
                                      std::to_string(offset / SectorBytes) + " to " +
                                      std::to_string((offset + bytesPerChunk) / SectorBytes - 1) +
                                      ") to " + quoted(target.path()));
        }
        progress.chunkDone(chunk + 1);
    }
    // What was written reaches the device, interrupted or not.
    if (::fsync(target.descriptor()) != 0) {
        return failure(outcome.chunksDone, "cannot flush " + quoted(target.path()));
    }
    return outcome;
}

Comparison compareWithTarget(const Target& target, const selffile::SourceImage& source,
                             const char* phase) {
    Comparison comparison;
    comparison.read = readBack(target, *source.format, phase, comparison.found, comparison.route);
    if (comparison.read.end == TransferEnd::Complete) {
        comparison.differing = differingSectors(source.bytes, comparison.found);
    }
    return comparison;
}

const char* routeText(ReadBackRoute route) {
    switch (route) {
    case ReadBackRoute::DirectInput: return "with O_DIRECT";
    case ReadBackRoute::BufferFlushed: return "after flushing the device's buffers";
    case ReadBackRoute::CacheDropped: return "after dropping the cached pages";
    }
    return "";
}

TransferOutcome readBack(const Target& target, const DiskFormat& format, const char* phase,
                         std::vector<uint8_t>& bytes, ReadBackRoute& route) {
    const int descriptor = openForReadBack(target, route);
    if (descriptor < 0) return failure(0, "cannot open " + quoted(target.path()) + " to read it back");
    if (!target.isSameFile(descriptor)) {
        ::close(descriptor);
        errno = ESTALE;
        return failure(0, quoted(target.path()) + " is no longer the file that was checked");
    }
    constexpr uint32_t bytesPerChunk = format::ChunkBytes;
    // Four chunks at a time keep the offset and the count aligned for O_DIRECT.
    constexpr uint32_t ChunksPerRead = 4;
    const uint32_t bytesPerRead = bytesPerChunk * ChunksPerRead;
    std::unique_ptr<uint8_t, FreeAligned> buffer(
        static_cast<uint8_t*>(std::aligned_alloc(DirectAlignmentBytes, format.imageBytes)));
    Progress progress(phase, format.chunkCount, bytesPerChunk);
    TransferOutcome outcome;
    if (buffer == nullptr || bytesPerRead % DirectAlignmentBytes != 0 ||
        format.imageBytes % bytesPerRead != 0) {
        errno = EINVAL;
        outcome = failure(0, "cannot read back " + quoted(target.path()));
    }
    for (uint32_t offset = 0; outcome.end == TransferEnd::Complete && offset < format.imageBytes;
         offset += bytesPerRead) {
        if (InterruptionGuard::interrupted()) {
            outcome.end = TransferEnd::Interrupted;
        } else if (!transferAll(true, descriptor, buffer.get() + offset, bytesPerRead, offset)) {
            outcome = failure(outcome.chunksDone, "cannot read back " + quoted(target.path()));
        } else {
            outcome.chunksDone += ChunksPerRead;
            progress.chunkDone(outcome.chunksDone);
        }
    }
    if (outcome.end == TransferEnd::Complete) {
        bytes.assign(buffer.get(), buffer.get() + format.imageBytes);
    }
    ::close(descriptor);
    return outcome;
}

std::vector<uint32_t> differingSectors(const std::vector<uint8_t>& expected,
                                       const std::vector<uint8_t>& found) {
    std::vector<uint32_t> sectors;
    for (size_t offset = 0; offset < expected.size(); offset += SectorBytes) {
        const size_t count = std::min<size_t>(SectorBytes, expected.size() - offset);
        if (offset + count > found.size() ||
            std::memcmp(expected.data() + offset, found.data() + offset, count) != 0) {
            sectors.push_back(static_cast<uint32_t>(offset / SectorBytes));
        }
    }
    return sectors;
}

std::string sectorListText(const std::vector<uint32_t>& sectors) {
    std::string text = sectors.size() == 1 ? "sector " : "sectors ";
    const size_t named = std::min(sectors.size(), SectorsNamed);
    for (size_t index = 0; index < named; ++index) {
        if (index > 0) text += index + 1 == named && named == sectors.size() ? " and " : ", ";
        text += selffile::groupedNumber(sectors[index]);
    }
    if (named < sectors.size()) {
        text += " and " + selffile::groupedNumber(sectors.size() - named) + " more";
    }
    return text;
}

} // namespace drive
