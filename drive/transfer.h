// Putting an image onto a target and reading it back: in chunks of one track or cylinder
// (format::ChunkSectors, 18 sectors), as the DOS program writes a diskette, each chunk on the
// medium before the next begins, then read back past the page cache through the same descriptor
// and compared sector by sector. Ctrl+C, SIGTERM or SIGHUP (an InterruptionGuard must live) stops
// either phase after the chunk in progress.
//
// A diskette's bad sectors are found and named, never hidden: a chunk that cannot be written is
// tried once more and then sector by sector, and the write stops there; a chunk that cannot be read
// is read sector by sector, each sector a few times, and the read goes on with zeros in place of
// the sectors that stay unreadable.
#pragma once

#include "drive/target.h"
#include "format/self_file.h"
#include "selffile/source_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drive {

enum class TransferEnd : uint8_t {
    Complete,
    Interrupted,
    Failed
};

struct TransferResult {
    TransferEnd end = TransferEnd::Complete;
    uint32_t chunksDone = 0;  // Interrupted after the last chunk: all of them
    std::string error;        // for Failed
    double seconds = 0;       // the phase's time
    // Writing: the sectors of the failing chunk that could not be written one by one (the write
    // then ends Failed). Reading: the sectors that could not be read and are zeros in the bytes
    // read (the read still ends Complete).
    std::vector<uint32_t> badSectors;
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
    DirectInput,    // O_DIRECT: the device's (or the file system's) own bytes
    BufferFlushed,  // a block device without O_DIRECT: its buffers dropped first (BLKFLSBUF)
    CacheDropped,   // a file on a file system without O_DIRECT: its cached pages dropped first
    ThroughCache,   // neither could be done: the read may give the cache's copy, not the medium's
};
// The route in the user's terms, for a read of `target`: "from the diskette itself, past every
// cache" for O_DIRECT on a drive.
const char* routeText(ReadBackRoute route, const Target& target);

// Reads the whole target (`format`'s image size) into `bytes`, chunk by chunk, past the page
// cache: the target's descriptor is switched to O_DIRECT (fcntl), or, where that is refused, its
// cached pages are dropped first. `phase` names it on the progress bar.
// A failing read is read sector by sector (ReadTries tries each); the sectors that stay
// unreadable are zeros in `bytes` and listed in badSectors.
constexpr int ReadTries = 3;
[[nodiscard]] TransferResult readBack(const Target& target, const format::DiskFormat& format, const char* phase,
                                      std::vector<uint8_t>& bytes, ReadBackRoute& route);

// The target read back and compared with the source's image.
struct Comparison {
    TransferResult read;  // read.badSectors: those that could not be read
    ReadBackRoute route = ReadBackRoute::DirectInput;
    std::vector<uint8_t> found;       // the target's bytes (zeros where unreadable), when complete
    std::vector<uint32_t> differing;  // the sectors read that differ (the unreadable ones apart)
};
[[nodiscard]] Comparison compareWithTarget(const Target& target, const selffile::SourceImage& source,
                                           const char* phase);

// The numbers (from 0) of the 512-byte sectors in which the two images differ.
std::vector<uint32_t> differingSectors(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& found);

// A sector as a diskette user thinks of it, logical and by the format's cylinder, head and
// sector (counted from 1): "sector 100 (cylinder 2, head 1, sector 11)".
std::string sectorName(const format::DiskFormat& format, uint32_t sector);

// Every sector of `sectors` (ascending), runs as ranges: "sectors 90-107, 2000"; one sector alone
// is named as sectorName() names it.
std::string sectorListText(const format::DiskFormat& format, const std::vector<uint32_t>& sectors);

}  // namespace drive
