// Putting an image onto a target and reading it back: in chunks of one track or cylinder
// (format::ChunkSectors, 18 sectors), as the DOS program writes a diskette, each chunk on the
// medium before the next begins, then read back past the page cache through the same descriptor
// and compared sector by sector. Ctrl+C (an InterruptionGuard must live) stops either phase after
// the chunk in progress.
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
    uint32_t chunksDone = 0;  // Interrupted after the last chunk: all of them
    std::string error;        // for Failed
    double seconds = 0;       // the phase's time
};

// Writes `image` onto the target (opened for writing) chunk by chunk, with a progress bar. A block
// device is written past the page cache (O_DIRECT, in whole logical blocks) where it allows that,
// and otherwise each write waits for the device (O_DSYNC); an image file's writes wait for its
// file system (O_DSYNC). So the bar shows what has reached the device, and no flush is left for
// the end.
[[nodiscard]] TransferResult writeImage(const Target& target, const format::DiskFormat& format,
                                         const std::vector<uint8_t>& image);

// How the read-back got past the page cache.
enum class ReadBackRoute : uint8_t {
    DirectInput,   // O_DIRECT: the device's (or the file system's) own bytes
    BufferFlushed, // a block device without O_DIRECT: its buffers dropped first (BLKFLSBUF)
    CacheDropped,  // a file on a file system without O_DIRECT: its cached pages dropped first
};
// The route in the user's terms, for a read of `target`: "from the diskette itself, past every
// cache" for O_DIRECT on a drive.
const char* routeText(ReadBackRoute route, const Target& target);

// Reads the whole target (`format`'s image size) into `bytes`, chunk by chunk, past the page
// cache: the target's descriptor is switched to O_DIRECT (fcntl), or, where that is refused, its
// cached pages are dropped first. `phase` names it on the progress bar.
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
