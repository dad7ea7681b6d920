// What the tests of the DOS machine and of what runs on it (the CPU front door, the hosted DOS
// layer) share: MZ headers, diskette images made in memory, a scratch folder for drive C: and the
// options of a quiet run there.
#pragma once

#include "machine/options.h"
#include "tests/support/diskette.h"
#include "tests/support/executable.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

#include <string>

namespace machinetest {

using testsupport::Bytes;
using testsupport::executable;
using testsupport::ExecutableLayout;
using testsupport::formattedDiskette;
using testsupport::readFile;
using testsupport::ScratchFolder;

// Options for a run with drive C: in `folder`, nothing echoed.
machine::Options quietOptions(const ScratchFolder& folder);

}  // namespace machinetest
