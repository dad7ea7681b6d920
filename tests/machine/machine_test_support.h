// What the machine's tests share: the small DOS programs of programs/ wrapped in MZ headers,
// diskette images made in memory, and a scratch folder for drive C:.
#pragma once

#include "machine/floppy.h"
#include "machine/options.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace machinetest {

using Bytes = std::vector<uint8_t>;

// The code of programs/NAME.s, assembled at build time; it starts at offset 0 of the load image.
Bytes assembled(const std::string& name);

// How the MZ header around a program's code is laid out.
struct Layout {
    uint16_t minimumParagraphs = 0x20;  // a 512-byte stack behind the image
    uint16_t maximumParagraphs = 0xFFFF;
    std::vector<std::pair<uint16_t, uint16_t>> relocations;  // (segment, offset) in the image
};

// An MZ executable: header (relocation table included), then `code` as the load image; CS:IP =
// 0000:0000, SS:SP just behind the image.
Bytes executable(const Bytes& code, const Layout& layout = {});

// The three diskette formats as DOS formats them, with `usedClusters` clusters marked in use.
enum class Diskette { Kilobytes360, Kilobytes720, Megabytes144 };
Bytes formattedDiskette(Diskette format, unsigned usedClusters = 0);

Bytes readFile(const std::filesystem::path& path);

// A folder of its own for one test, removed at its end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to the file at `name` (folders included) and gives its path.
    std::filesystem::path put(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

// Options for a run with drive C: in `folder`, nothing echoed, a short instruction limit.
machine::Options quietOptions(const ScratchFolder& folder);

} // namespace machinetest
