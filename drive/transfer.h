// Putting an image onto a target and reading it back: in chunks of one track or cylinder
// (format::ChunkSectors, 18 sectors), as the DOS program writes a diskette, then flushed, then
// read back past the page cache and compared sector by sector.
#pragma once

#include "drive/target.h"
#include "format/self_file.h"
#include "selffile/source_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drive {

enum class TransferEnd : uint8_t { Complete, Interrupted, Failed };

struct TransferResult {
    TransferEnd end = TransferEnd::Complete;
    uint32_t chunksDone = 0;
    std::string error;  // for Failed
};

// Writes `image` onto the target chunk by chunk, with a progress bar, stopping after the current
// chunk on Ctrl+C (an InterruptionGuard must live); then flushes what was written to the device
// (fsync).
[[nodiscard]] TransferResult writeImage(const Target& target, const format::DiskFormat& format,
                                         const std::vector<uint8_t>& image);

// How the read-back got past the page cache.
enum class ReadBackRoute : uint8_t {
    DirectInput,   // O_DIRECT: the device's (or the file system's) own bytes
    BufferFlushed, // a block device without O_DIRECT: its buffers dropped first (BLKFLSBUF)
    CacheDropped,  // a file on a file system without O_DIRECT: its cached pages dropped first
};
const char* routeText(ReadBackRoute route);

// Reads the whole target (`format`'s image size) into `bytes`, chunk by chunk, past the page
// cache; `phase` names it on the progress bar.
[[nodiscard]] TransferResult readBack(const Target& target, const format::DiskFormat& format,
                                       const char* phase, std::vector<uint8_t>& bytes,
                                       ReadBackRoute& route);

// The target read back and compared with the source's image.
struct Comparison {
    TransferResult read;
    ReadBackRoute route = ReadBackRoute::DirectInput;
    std::vector<uint8_t> found;       // the target's bytes, when the read is complete
    std::vector<uint32_t> differing;  // the sectors that differ
};
[[nodiscard]] Comparison compareWithTarget(const Target& target,
                                           const selffile::SourceImage& source, const char* phase);

// The numbers (from 0) of the 512-byte sectors in which the two images differ.
std::vector<uint32_t> differingSectors(const std::vector<uint8_t>& expected,
                                       const std::vector<uint8_t>& found);

// "sector 5" / "sectors 5, 6 and 9" / "sectors 5, 6, 7, 8, 9, 10, 11, 12 and 30 more", of the
// first few mismatching sectors.
std::string sectorListText(const std::vector<uint32_t>& sectors);

} // namespace drive
