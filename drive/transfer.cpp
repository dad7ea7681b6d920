#include "drive/transfer.h"

#include "drive/interruption.h"
#include "drive/progress.h"
#include "host/report_text.h"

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

using host::quoted;

// O_DIRECT wants the buffer, the offset and the count aligned to the device's logical block;
// 4,096 covers every block size in use, and every image is a whole number of such blocks.
constexpr size_t DirectAlignmentBytes = 4096;

constexpr size_t SectorsNamed = 8;

TransferResult failure(uint32_t chunksDone, const host::Error& error) {
    return {TransferEnd::Failed, chunksDone, error.message};
}

// `what` failed with `error`: a target that ends before the image does fails as a drive would,
// with an input/output error.
host::Error failedTransfer(const std::string& what, const host::Error& error) {
    if (error.systemError == host::EndedEarly) return {what + ": " + std::strerror(EIO), EIO};
    return error.within(what);
}

// Four chunks are a whole number of 4,096-byte blocks: read so, a file's read-back is aligned for
// O_DIRECT whatever the block size of the disk below its file system.
constexpr uint32_t ChunksPerAlignedRead = 4;
constexpr uint32_t AlignedReadBytes = ChunksPerAlignedRead * format::ChunkBytes;  // 36,864
static_assert(AlignedReadBytes % DirectAlignmentBytes == 0, "reads are aligned for O_DIRECT");

constexpr bool everyImageIsWholeReads() {
    for (const format::DiskFormat& diskFormat : format::DiskFormats) {
        if (diskFormat.imageBytes % AlignedReadBytes != 0) return false;
    }
    return true;
}
static_assert(everyImageIsWholeReads(), "every image is read back in whole reads");

struct FreeAligned {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using AlignedBytes = std::unique_ptr<uint8_t, FreeAligned>;

AlignedBytes alignedBytes(size_t count) {
    const size_t rounded = (count + DirectAlignmentBytes - 1) / DirectAlignmentBytes * DirectAlignmentBytes;
    return AlignedBytes(static_cast<uint8_t*>(std::aligned_alloc(DirectAlignmentBytes, rounded)));
}

// Switches O_DIRECT on or off; false when the file (its file system, its driver) refuses it.
bool setDirect(const Target& target, bool direct) {
    const int descriptor = target.descriptor().get();
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(descriptor, F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// A device moves whole logical blocks past the page cache; a chunk is 18 sectors of 512 bytes.
bool chunksAreWholeBlocks(const Target& target) {
    return target.isBlockDevice() && target.logicalBlockBytes() != 0 &&
           format::ChunkBytes % target.logicalBlockBytes() == 0;
}

// Makes the next reads of the target come from the device (or the file system's storage).
ReadBackRoute bypassCache(const Target& target) {
    if (setDirect(target, true)) return ReadBackRoute::DirectInput;
    const int descriptor = target.descriptor().get();
    if (target.isBlockDevice() && ::ioctl(descriptor, BLKFLSBUF, 0) == 0) return ReadBackRoute::BufferFlushed;
    // Dropping clean pages makes the next read come from the file system's storage.
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    return ReadBackRoute::CacheDropped;
}

} // namespace

TransferResult writeImage(const Target& target, const format::DiskFormat& format,
                          const std::vector<uint8_t>& image) {
    bool direct = chunksAreWholeBlocks(target) && setDirect(target, true);
    const AlignedBytes buffer = alignedBytes(format::ChunkBytes);
    if (buffer == nullptr) return failure(0, host::systemFailure("no memory to write " + quoted(target.path())));
    Progress progress("writing", format.chunkCount, format::ChunkBytes);
    TransferResult result;
    for (; result.chunksDone < format.chunkCount; ++result.chunksDone) {
        if (InterruptionGuard::interrupted()) {
            result.end = TransferEnd::Interrupted;
            break;
        }
        const uint32_t chunk = result.chunksDone;
        const size_t offset = size_t{chunk} * format::ChunkBytes;
        std::memcpy(buffer.get(), image.data() + offset, format::ChunkBytes);
        host::Status written = target.descriptor().writeAllAt(buffer.get(), format::ChunkBytes, static_cast<off_t>(offset));
        // A driver that takes O_DIRECT in fcntl but not in its writes: each write then waits (O_DSYNC).
        if (!written && direct && written.error().systemError == EINVAL && setDirect(target, false)) {
            direct = false;
            written = target.descriptor().writeAllAt(buffer.get(), format::ChunkBytes, static_cast<off_t>(offset));
        }
        if (!written) {
            const size_t firstSector = offset / format::SectorBytes;
            TransferResult failed = failure(chunk, failedTransfer("cannot write chunk " + std::to_string(chunk + 1) +
                                                                      " (sectors " + std::to_string(firstSector) + " to " +
                                                                      std::to_string(firstSector + format::ChunkSectors - 1) +
                                                                      ") to " + quoted(target.path()),
                                                                  written.error()));
            failed.seconds = progress.seconds();
            return failed;
        }
        progress.chunkDone(chunk + 1);
    }
    // Each write has waited for the device already; this flushes what a file system keeps of the
    // file besides its bytes.
    if (::fsync(target.descriptor().get()) != 0) {
        return failure(result.chunksDone, host::systemFailure("cannot flush " + quoted(target.path())));
    }
    // Ctrl+C during the last chunk: all is written, and the read-back is not begun.
    if (InterruptionGuard::interrupted()) result.end = TransferEnd::Interrupted;
    result.seconds = progress.seconds();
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

const char* routeText(ReadBackRoute route, const Target& target) {
    switch (route) {
    case ReadBackRoute::DirectInput:
        return target.isBlockDevice() ? "from the diskette itself, past every cache"
                                      : "from the file's own blocks on its disk, past every cache";
    case ReadBackRoute::BufferFlushed: return "after flushing the device's buffers";
    case ReadBackRoute::CacheDropped: return "after dropping the cached pages";
    }
    return "";
}

TransferResult readBack(const Target& target, const format::DiskFormat& format, const char* phase,
                        std::vector<uint8_t>& bytes, ReadBackRoute& route) {
    route = bypassCache(target);
    // A device is read a chunk at a time, so that Ctrl+C is answered within one; an image file,
    // which reads fast, in reads aligned for any file system.
    const uint32_t chunksPerRead = chunksAreWholeBlocks(target) ? 1 : ChunksPerAlignedRead;
    const uint32_t readBytes = chunksPerRead * format::ChunkBytes;
    const AlignedBytes buffer = alignedBytes(format.imageBytes);
    Progress progress(phase, format.chunkCount, format::ChunkBytes);
    TransferResult result;
    if (buffer == nullptr) result = failure(0, host::systemFailure("no memory to read back " + quoted(target.path())));
    for (uint32_t offset = 0; result.end == TransferEnd::Complete && offset < format.imageBytes;
         offset += readBytes) {
        if (InterruptionGuard::interrupted()) {
            result.end = TransferEnd::Interrupted;
            continue;
        }
        const host::Status read = target.descriptor().readAllAt(buffer.get() + offset, readBytes, offset);
        if (!read) {
            result = failure(result.chunksDone, failedTransfer("cannot read back " + quoted(target.path()), read.error()));
        } else {
            result.chunksDone += chunksPerRead;
            progress.chunkDone(result.chunksDone);
        }
    }
    if (result.end == TransferEnd::Complete) {
        bytes.assign(buffer.get(), buffer.get() + format.imageBytes);
    }
    result.seconds = progress.seconds();
    return result;
}

std::vector<uint32_t> differingSectors(const std::vector<uint8_t>& expected,
                                       const std::vector<uint8_t>& found) {
    std::vector<uint32_t> sectors;
    for (size_t offset = 0; offset < expected.size(); offset += format::SectorBytes) {
        const size_t count = std::min<size_t>(format::SectorBytes, expected.size() - offset);
        if (offset + count > found.size() ||
            std::memcmp(expected.data() + offset, found.data() + offset, count) != 0) {
            sectors.push_back(static_cast<uint32_t>(offset / format::SectorBytes));
        }
    }
    return sectors;
}

std::string sectorListText(const std::vector<uint32_t>& sectors) {
    std::vector<std::string> named;
    for (size_t index = 0; index < std::min(sectors.size(), SectorsNamed); ++index) {
        named.push_back(host::groupedNumber(sectors[index]));
    }
    return (sectors.size() == 1 ? "sector " : "sectors ") + host::listText(named, sectors.size());
}

} // namespace drive
