// What the system tests share: diskette images made in memory, a scratch folder for drive C:,
// and one run of a DOS program in the DOS machine with the trace at hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu/run_program.h"
#include "machine/options.h"

namespace systemtest {

using Bytes = std::vector<uint8_t>;

// A diskette layout as its boot sector describes it.
struct Layout {
    const char* name;
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t rootEntries;
    uint16_t totalSectors;
    uint8_t media;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint32_t imageBytes;  // the size of the image file
};

extern const Layout Floppy360;   // 354 clusters
extern const Layout Floppy720;   // 713 clusters
extern const Layout Floppy144;   // 2,847 clusters

// A formatted diskette. With a `fill`, it already holds a file: one root-directory entry whose
// clusters the FATs mark as used, and every sector of the data area holds `fill`.
Bytes formattedDiskette(const Layout& layout, uint8_t fill = 0xE5);

// An image to carry: a formatted diskette whose every data byte tells its own sector number,
// so that any misplaced chunk shows.
Bytes carriedImage(const Layout& layout);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// The bare executable and the trailer it ends in.
Bytes bareExecutable();
const std::string& trailer();

// A self-file: the bare executable with `image` appended.
Bytes selfFile(const Bytes& image);

// A scratch folder, removed at the end of the test, to be drive C: and to hold diskettes.
class Scratch {
public:
    Scratch();
    ~Scratch();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path put(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

// One finished run: what it printed, how it ended, and its trace.
struct FinishedRun {
    cpu::RunResult outcome;
    int exitStatus() const { return outcome.exitStatus; }
    const std::string& output() const { return outcome.output; }
    // The trace lines that begin with `service` ("21h/3Fh", "26h").
    std::vector<std::string> calls(const std::string& service) const;
    // The index of the first trace line that begins with `service`, or -1.
    int firstCall(const std::string& service) const;
};

// Options for running `program` with drive C: in `scratch`; no output echoed.
machine::Options optionsFor(const Scratch& scratch, const std::filesystem::path& program);
FinishedRun run(const machine::Options& options);

// The texts the DOS program prints, taken from the host build of the same source.
std::string bannerFor(char drive);
std::string text(const char* message);  // up to the '$'

} // namespace systemtest
