// What the machine's tests share: the small DOS programs of programs/ wrapped in MZ headers,
// diskette images made in memory, and a scratch folder for drive C:.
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

// The code of programs/NAME.s, assembled at build time; it starts at offset 0 of the load image.
Bytes assembled(const std::string& name);

// Options for a run with drive C: in `folder`, nothing echoed.
machine::Options quietOptions(const ScratchFolder& folder);

} // namespace machinetest
