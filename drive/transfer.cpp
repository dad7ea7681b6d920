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
using selffile::quoted;

// O_DIRECT wants the buffer, the offset and the count aligned to the device's logical block;
// 4,096 covers every block size in use, and every image is a whole number of such blocks.
constexpr size_t DirectAlignmentBytes = 4096;

constexpr size_t SectorsNamed = 8;


TransferResult failure(uint32_t chunksDone, const std::string& what) {
    return {TransferEnd::Failed, chunksDone, what + ": " + std::strerror(errno)};
}

// Repeats `step(done, left, offset)`, one pread or pwrite, until `count` bytes have moved.
template <typename Step>
bool untilAllMoved(size_t count, off_t offset, Step step) {
    size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done, count - done, offset + static_cast<off_t>(done));
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) {
            if (moved == 0) errno = EIO;  // the target ended early
            return false;
        }
        done += static_cast<size_t>(moved);
    }
    return true;
}

bool readAll(int descriptor, uint8_t* bytes, size_t count, off_t offset) {
    return untilAllMoved(count, offset, [&](size_t done, size_t left, off_t at) {
        return ::pread(descriptor, bytes + done, left, at);
    });
}

bool writeAll(int descriptor, const uint8_t* bytes, size_t count, off_t offset) {
    return untilAllMoved(count, offset, [&](size_t done, size_t left, off_t at) {
        return ::pwrite(descriptor, bytes + done, left, at);
    });
}

// Four chunks at a time keep the buffer, the offset and the count aligned for O_DIRECT.
constexpr uint32_t ChunksPerRead = 4;
constexpr uint32_t ReadBytes = ChunksPerRead * format::ChunkBytes;  // 36,864
static_assert(ReadBytes % DirectAlignmentBytes == 0, "reads are aligned for O_DIRECT");

constexpr bool everyImageIsWholeReads() {
    for (const DiskFormat& diskFormat : format::DiskFormats) {
        if (diskFormat.imageBytes % ReadBytes != 0) return false;
    }
    return true;
}
static_assert(everyImageIsWholeReads(), "every image is read back in whole reads");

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

TransferResult writeImage(const Target& target, const DiskFormat& format,
                          const std::vector<uint8_t>& image) {
    Progress progress("writing", format.chunkCount, format::ChunkBytes);
    TransferResult result;
    for (; result.chunksDone < format.chunkCount; ++result.chunksDone) {
        if (InterruptionGuard::interrupted()) {
            result.end = TransferEnd::Interrupted;
            break;
        }
        const uint32_t chunk = result.chunksDone;
        const size_t offset = size_t{chunk} * format::ChunkBytes;
        if (!writeAll(target.descriptor(), image.data() + offset, format::ChunkBytes,
                      static_cast<off_t>(offset))) {
            const size_t firstSector = offset / SectorBytes;
            return failure(chunk, "cannot write chunk " + std::to_string(chunk + 1) +
                                      " (sectors " + std::to_string(firstSector) + " to " +
                                      std::to_string(firstSector + format::ChunkSectors - 1) +
                                      ") to " + quoted(target.path()));
        }
        progress.chunkDone(chunk + 1);
    }
    // What was written reaches the device, interrupted or not.
    if (::fsync(target.descriptor()) != 0) {
        return failure(result.chunksDone, "cannot flush " + quoted(target.path()));
    }
    return result;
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

TransferResult readBack(const Target& target, const DiskFormat& format, const char* phase,
                        std::vector<uint8_t>& bytes, ReadBackRoute& route) {
    const int descriptor = openForReadBack(target, route);
    if (descriptor < 0) {
        return failure(0, "cannot open " + quoted(target.path()) + " to read it back");
    }
    if (!target.isSameFile(descriptor)) {
        ::close(descriptor);
        errno = ESTALE;
        return failure(0, quoted(target.path()) + " is no longer the file that was checked");
    }
    std::unique_ptr<uint8_t, FreeAligned> buffer(
        static_cast<uint8_t*>(std::aligned_alloc(DirectAlignmentBytes, format.imageBytes)));
    Progress progress(phase, format.chunkCount, format::ChunkBytes);
    TransferResult result;
    if (buffer == nullptr) result = failure(0, "no memory to read back " + quoted(target.path()));
    for (uint32_t offset = 0; result.end == TransferEnd::Complete && offset < format.imageBytes;
         offset += ReadBytes) {
        if (InterruptionGuard::interrupted()) {
            result.end = TransferEnd::Interrupted;
        } else if (!readAll(descriptor, buffer.get() + offset, ReadBytes, offset)) {
            result = failure(result.chunksDone, "cannot read back " + quoted(target.path()));
        } else {
            result.chunksDone += ChunksPerRead;
            progress.chunkDone(result.chunksDone);
        }
    }
    if (result.end == TransferEnd::Complete) {
        bytes.assign(buffer.get(), buffer.get() + format.imageBytes);
    }
    ::close(descriptor);
    return result;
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
