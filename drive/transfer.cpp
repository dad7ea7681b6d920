#include "drive/transfer.h"

#include "drive/direct_io.h"
#include "drive/interruption.h"
#include "drive/progress.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <algorithm>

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

TransferResult failure(uint32_t chunksDone, const host::Error& error) {
    TransferResult result;
    result.end = TransferEnd::Failed;
    result.chunksDone = chunksDone;
    result.error = error.message;
    return result;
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

// A device moves whole logical blocks past the page cache; a chunk is 18 sectors of 512 bytes.
bool chunksAreWholeBlocks(const Target& target) {
    return target.isBlockDevice() && target.logicalBlockBytes() != 0 &&
           format::ChunkBytes % target.logicalBlockBytes() == 0;
}

// Makes the next reads of the target come from the device (or the file system's storage).
ReadBackRoute bypassCache(const Target& target) {
    if (setDirect(target.descriptor().get(), true)) return ReadBackRoute::DirectInput;
    const int descriptor = target.descriptor().get();
    if (target.isBlockDevice() && ::ioctl(descriptor, BLKFLSBUF, 0) == 0) return ReadBackRoute::BufferFlushed;
    // Dropping clean pages makes the next read come from the file system's storage.
    if (::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0) return ReadBackRoute::CacheDropped;
    return ReadBackRoute::ThroughCache;
}

// What a bad sector gives: an input/output error, or the end of a target cut short.
bool isMediumError(const host::Error& error) {
    return error.systemError == EIO || error.systemError == host::EndedEarly || error.systemError == EILSEQ;
}

// One write of the chunk (or one sector of it) at `offset`. A driver that takes O_DIRECT in fcntl
// but not in its writes: each write then waits (O_DSYNC) instead.
host::Status writeAt(const Target& target, bool& direct, const uint8_t* bytes, size_t count, size_t offset) {
    host::Status written = target.descriptor().writeAllAt(bytes, count, static_cast<off_t>(offset));
    if (!written && direct && written.error().systemError == EINVAL && setDirect(target.descriptor().get(), false)) {
        direct = false;
        written = target.descriptor().writeAllAt(bytes, count, static_cast<off_t>(offset));
    }
    return written;
}

// Reads `count` bytes at `offset` into `bytes`; where that fails with an input/output error, sector
// by sector, each sector ReadTries times, its bytes zeros when it stays unreadable and its number
// added to `unreadable`. Fails only with another error (or a sector that fails with one).
host::Status readSectorwise(const Target& target, uint8_t* bytes, size_t count, size_t offset,
                            std::vector<uint32_t>& unreadable) {
    const host::Status read = target.descriptor().readAllAt(bytes, count, static_cast<off_t>(offset));
    if (read || !isMediumError(read.error())) return read;
    for (size_t done = 0; done < count; done += format::SectorBytes) {
        host::Status sector = host::failure("");
        for (int attempt = 0; attempt < ReadTries && !sector; ++attempt) {
            sector =
                target.descriptor().readAllAt(bytes + done, format::SectorBytes, static_cast<off_t>(offset + done));
            if (!sector && !isMediumError(sector.error())) return sector;
        }
        if (!sector) {
            std::memset(bytes + done, 0, format::SectorBytes);
            unreadable.push_back(static_cast<uint32_t>((offset + done) / format::SectorBytes));
        }
    }
    return {};
}

}  // namespace

TransferResult writeImage(const Target& target, const format::DiskFormat& format, const std::vector<uint8_t>& image) {
    bool direct = chunksAreWholeBlocks(target) && setDirect(target.descriptor().get(), true);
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
        host::Status written = writeAt(target, direct, buffer.get(), format::ChunkBytes, offset);
        // A chunk that fails is tried once more, then sector by sector to find the bad ones.
        if (!written) written = writeAt(target, direct, buffer.get(), format::ChunkBytes, offset);
        if (!written) {
            const uint32_t firstSector = static_cast<uint32_t>(offset / format::SectorBytes);
            for (uint32_t index = 0; isMediumError(written.error()) && index < format::ChunkSectors; ++index) {
                const size_t sectorOffset = offset + size_t{index} * format::SectorBytes;
                if (!writeAt(target, direct, buffer.get() + size_t{index} * format::SectorBytes, format::SectorBytes,
                             sectorOffset)) {
                    result.badSectors.push_back(firstSector + index);
                }
            }
            // Every sector written one by one: the chunk is on the medium after all.
            if (!result.badSectors.empty() || !isMediumError(written.error())) {
                const std::string what =
                    "cannot write chunk " + std::to_string(chunk + 1) + " (sectors " + std::to_string(firstSector) +
                    " to " + std::to_string(firstSector + format::ChunkSectors - 1) + ") to " + quoted(target.path());
                TransferResult failed = failure(chunk, failedTransfer(what, written.error()));
                failed.badSectors = result.badSectors;
                failed.seconds = progress.seconds();
                return failed;
            }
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

Comparison compareWithTarget(const Target& target, const selffile::SourceImage& source, const char* phase) {
    Comparison comparison;
    comparison.read = readBack(target, *source.format, phase, comparison.found, comparison.route);
    if (comparison.read.end == TransferEnd::Complete) {
        for (uint32_t sector : differingSectors(source.bytes, comparison.found)) {
            if (!std::binary_search(comparison.read.badSectors.begin(), comparison.read.badSectors.end(), sector)) {
                comparison.differing.push_back(sector);
            }
        }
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
    case ReadBackRoute::ThroughCache:
        return "through the cache, which could not be dropped (its copy, perhaps not the medium's)";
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
    if (buffer == nullptr) result = failure(0, host::systemFailure("no memory to read " + quoted(target.path())));
    for (uint32_t offset = 0; result.end == TransferEnd::Complete && offset < format.imageBytes; offset += readBytes) {
        if (InterruptionGuard::interrupted()) {
            result.end = TransferEnd::Interrupted;
            continue;
        }
        const host::Status read = readSectorwise(target, buffer.get() + offset, readBytes, offset, result.badSectors);
        if (!read) {
            const std::string verb = std::strcmp(phase, "reading back") == 0 ? "cannot read back " : "cannot read ";
            result = failure(result.chunksDone, failedTransfer(verb + quoted(target.path()), read.error()));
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

std::vector<uint32_t> differingSectors(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& found) {
    std::vector<uint32_t> sectors;
    for (size_t offset = 0; offset < expected.size(); offset += format::SectorBytes) {
        const size_t count = std::min<size_t>(format::SectorBytes, expected.size() - offset);
        if (offset + count > found.size() || std::memcmp(expected.data() + offset, found.data() + offset, count) != 0) {
            sectors.push_back(static_cast<uint32_t>(offset / format::SectorBytes));
        }
    }
    return sectors;
}

std::string sectorName(const format::DiskFormat& format, uint32_t sector) {
    const format::DisketteLayout& layout = selffile::layoutOf(format);
    const uint32_t track = sector / layout.sectorsPerTrack;
    return "sector " + std::to_string(sector) + " (cylinder " + std::to_string(track / layout.heads) + ", head " +
           std::to_string(track % layout.heads) + ", sector " + std::to_string(sector % layout.sectorsPerTrack + 1) +
           ")";
}

std::string sectorListText(const format::DiskFormat& format, const std::vector<uint32_t>& sectors) {
    if (sectors.size() == 1) return sectorName(format, sectors[0]);
    std::string text = "sectors ";
    for (size_t first = 0; first < sectors.size();) {
        size_t last = first;
        while (last + 1 < sectors.size() && sectors[last + 1] == sectors[last] + 1) ++last;
        if (first > 0) text += ", ";
        text += std::to_string(sectors[first]);
        if (last > first) text += "-" + std::to_string(sectors[last]);
        first = last + 1;
    }
    return text;
}

}  // namespace drive
