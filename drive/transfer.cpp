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

// Four chunks at a time keep the buffer, the offset and the count aligned for O_DIRECT.
constexpr uint32_t ChunksPerRead = 4;
constexpr uint32_t ReadBytes = ChunksPerRead * format::ChunkBytes;  // 36,864
static_assert(ReadBytes % DirectAlignmentBytes == 0, "reads are aligned for O_DIRECT");

constexpr bool everyImageIsWholeReads() {
    for (const format::DiskFormat& diskFormat : format::DiskFormats) {
        if (diskFormat.imageBytes % ReadBytes != 0) return false;
    }
    return true;
}
static_assert(everyImageIsWholeReads(), "every image is read back in whole reads");

// Opens a second descriptor of the target that reads past the page cache.
host::Result<host::Descriptor> openForReadBack(const Target& target, ReadBackRoute& route) {
    constexpr int Flags = O_RDONLY | O_NOCTTY;
    host::Result<host::Descriptor> direct = host::Descriptor::open(target.path(), Flags | O_DIRECT);
    if (direct) {
        route = ReadBackRoute::DirectInput;
        return direct;
    }
    if (direct.error().systemError != EINVAL) return direct;
    host::Descriptor descriptor = TRY(host::Descriptor::open(target.path(), Flags));
    if (target.isBlockDevice() && ::ioctl(descriptor.get(), BLKFLSBUF, 0) == 0) {
        route = ReadBackRoute::BufferFlushed;
    } else {
        // Dropping clean pages makes the next read come from the file system's storage.
        ::posix_fadvise(descriptor.get(), 0, 0, POSIX_FADV_DONTNEED);
        route = ReadBackRoute::CacheDropped;
    }
    return descriptor;
}

struct FreeAligned {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

} // namespace

TransferResult writeImage(const Target& target, const format::DiskFormat& format,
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
        const host::Status written =
            target.descriptor().writeAllAt(image.data() + offset, format::ChunkBytes, static_cast<off_t>(offset));
        if (!written) {
            const size_t firstSector = offset / format::SectorBytes;
            return failure(chunk, failedTransfer("cannot write chunk " + std::to_string(chunk + 1) + " (sectors " +
                                                     std::to_string(firstSector) + " to " +
                                                     std::to_string(firstSector + format::ChunkSectors - 1) +
                                                     ") to " + quoted(target.path()),
                                                 written.error()));
        }
        progress.chunkDone(chunk + 1);
    }
    // What was written reaches the device, interrupted or not.
    if (::fsync(target.descriptor().get()) != 0) {
        return failure(result.chunksDone, host::systemFailure("cannot flush " + quoted(target.path())));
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

TransferResult readBack(const Target& target, const format::DiskFormat& format, const char* phase,
                        std::vector<uint8_t>& bytes, ReadBackRoute& route) {
    const host::Result<host::Descriptor> descriptor = openForReadBack(target, route);
    if (!descriptor) {
        return failure(0, descriptor.error().within("cannot open " + quoted(target.path()) + " to read it back"));
    }
    if (!target.isSameFile(*descriptor)) {
        return failure(0, {quoted(target.path()) + " is no longer the file that was checked: " + std::strerror(ESTALE),
                           ESTALE});
    }
    std::unique_ptr<uint8_t, FreeAligned> buffer(
        static_cast<uint8_t*>(std::aligned_alloc(DirectAlignmentBytes, format.imageBytes)));
    Progress progress(phase, format.chunkCount, format::ChunkBytes);
    TransferResult result;
    if (buffer == nullptr) result = failure(0, host::systemFailure("no memory to read back " + quoted(target.path())));
    for (uint32_t offset = 0; result.end == TransferEnd::Complete && offset < format.imageBytes;
         offset += ReadBytes) {
        if (InterruptionGuard::interrupted()) {
            result.end = TransferEnd::Interrupted;
            continue;
        }
        const host::Status read = descriptor->readAllAt(buffer.get() + offset, ReadBytes, offset);
        if (!read) {
            result = failure(result.chunksDone, failedTransfer("cannot read back " + quoted(target.path()), read.error()));
        } else {
            result.chunksDone += ChunksPerRead;
            progress.chunkDone(result.chunksDone);
        }
    }
    if (result.end == TransferEnd::Complete) {
        bytes.assign(buffer.get(), buffer.get() + format.imageBytes);
    }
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
    std::string text = sectors.size() == 1 ? "sector " : "sectors ";
    const size_t named = std::min(sectors.size(), SectorsNamed);
    for (size_t index = 0; index < named; ++index) {
        if (index > 0) text += index + 1 == named && named == sectors.size() ? " and " : ", ";
        text += host::groupedNumber(sectors[index]);
    }
    if (named < sectors.size()) {
        text += " and " + host::groupedNumber(sectors.size() - named) + " more";
    }
    return text;
}

} // namespace drive
