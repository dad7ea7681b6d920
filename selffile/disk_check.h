// The DOS program's verdict on a boot sector against the values it accepts for a diskette
// format: what `mervok write` checks on the target and what `mervok pack` and `mervok inspect`
// say of a carried image.
#pragma once

#include "fat/boot_sector.h"
#include "format/self_file.h"

#include <string>
#include <vector>

namespace selffile {

// The DOS program's own diskette check: the differences between what DOS reports for a diskette
// with this boot sector (bytes per sector, sectors per cluster, total clusters) and what the DOS
// program demands of `format`, one sentence each; empty when the DOS program would write to it.
[[nodiscard]] std::vector<std::string> diskCheckMismatches(const fat::BootSector& boot,
                                                           const format::DiskFormat& format);

// The same for a diskette made from this image, and beyond that whether the image's boot sector
// describes exactly the image (total sectors, the root directory inside it).
[[nodiscard]] std::vector<std::string> layoutMismatches(const fat::BootSector& boot, const format::DiskFormat& format);

}  // namespace selffile
