// What the system tests share: diskette images made in memory, a scratch folder for drive C:,
// and one run of a DOS program in the DOS machine with the trace at hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu/run_program.h"
#include "machine/options.h"
#include "tests/support/diskette.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace systemtest {

using testsupport::Bytes;
using testsupport::DisketteBlueprint;
using testsupport::Layout144;
using testsupport::Layout360;
using testsupport::Layout720;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::standardDiskette;
using testsupport::writeFile;

// A diskette that already holds a file: one root-directory entry whose 100 clusters the FATs
// mark as used, and every sector of the data area holds `fill`.
Bytes usedDiskette(const DisketteBlueprint& blueprint, uint8_t fill = 0xE5);
Bytes usedDiskette(const format::DisketteLayout& layout, uint8_t fill = 0xE5);

// An image to carry: a formatted diskette whose every data byte tells its own sector number,
// so that any misplaced chunk shows.
Bytes carriedImage(const format::DisketteLayout& layout);

// The bare executable and the trailer it ends in.
Bytes bareExecutable();
const std::string& trailer();

// A self-file: the bare executable with `image` appended.
Bytes selfFile(const Bytes& image);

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
machine::Options optionsFor(const ScratchFolder& scratch, const std::filesystem::path& program);
// On the CPU `model`, with an instruction limit far above what MERVOK.EXE needs; `stack` says
// whether the outcome tells how deep the stack went.
FinishedRun run(const machine::Options& options, cpu::CpuModel model = cpu::CpuModel::Intel386,
                cpu::StackDepth stack = cpu::StackDepth::Unmeasured);

// The 8086-safe start-up of the project's DOS programs: on an 8086 and on a 286 `program` prints
// its one Dutch line and ends with exit code 24 before it asks DOS for anything else.
void expectRefusedBeforeThe386(const ScratchFolder& scratch, const std::filesystem::path& program);

// The texts the DOS program prints, taken from the host build of the same source.
std::string bannerFor(char drive);
std::string text(const char* message);  // up to the '$'

}  // namespace systemtest
