// The question before a target loses something, for `mervok write` and `mervok format` alike: a
// target that holds files, another file system or a partition table, or a block device that is no
// diskette drive (a loop device, a diskette-sized disk that is neither on the floppy controller
// nor a USB floppy drive, where a mistyped name would otherwise be a loss). On a terminal the user
// is asked (y/N, Enter is No); otherwise it is refused unless --yes was given.
#pragma once

#include "drive/contents.h"
#include "drive/target.h"
#include "host/result.h"

namespace cli {

// `command` names the asking command ("write"), `question` asks ("Write over it?"), `yesDoes` says
// what --yes does ("--yes writes over it").
[[nodiscard]] host::Status confirmTarget(const char* command, const char* question, const char* yesDoes,
                                         const drive::Target& target, const drive::Contents& contents, bool yes);

// Whether the target is a block device that is no diskette drive, and what it is then ("a loop
// device of 'x.img', not a diskette drive"); empty for a diskette drive or an image file.
[[nodiscard]] std::string notADisketteDrive(const drive::Target& target);

}  // namespace cli
