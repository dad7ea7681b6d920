// What a target holds before it is written over, so that nobody loses a diskette full of files by
// mistake: the file system or partition table that libblkid finds on it, and for a FAT volume the
// names in its root directory.
#pragma once

#include "host/descriptor.h"
#include "host/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drive {

struct Contents {
    std::string fileSystem;  // libblkid's TYPE ("vfat", "ext2"); empty when none is found
    std::string version;     // "FAT12"
    std::string label;
    std::string partitionTable;      // libblkid's PTTYPE ("dos", "gpt")
    bool ambiguous = false;          // signatures of more than one file system
    bool fat = false;                // a FAT volume whose root directory was read
    std::vector<std::string> files;  // the names in that root directory (the label not counted)

    // Whether writing over it loses anything: files, or a file system or partition table that is
    // not a FAT volume. A blank formatted diskette, a volume label at most, loses nothing.
    bool holdsSomething() const;
    // "an ext2 file system labelled 'data'", "a FAT12 file system labelled 'DIAGNOSE'", "a dos
    // partition table"; empty when nothing is found.
    std::string fileSystemText() const;
    // "files: DIAGNOSE.COM, OPSTART.TXT, LEESMIJ.TXT and 1 more (a FAT12 file system labelled
    // 'DIAGNOSE')".
    std::string holdingsText() const;
};

// Looks at the first `bytes` of the open target, reading it through `descriptor` only.
[[nodiscard]] host::Result<Contents> readContents(const host::Descriptor& descriptor, uint64_t bytes);

}  // namespace drive
