// The outputs of the host commands: files that appear whole or not at all, never in place of one
// of the inputs, or standard output.
#pragma once

#include "host/input_file.h"
#include "host/result.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

struct ByteRange {
    const uint8_t* bytes;
    size_t count;
};

// The output name that stands for standard output.
constexpr char StandardOutputName[] = "-";
[[nodiscard]] bool namesStandardOutput(const std::string& path);
// The output as a report names it: the path, or "standard output".
std::string shownOutputName(const std::string& path);
// Where the report of a command goes: standard error while the output is standard output.
std::FILE* reportStreamFor(const std::string& path);

// Whether writeOutput can write `path`, asked before the work that makes the bytes, so that a wrong
// name costs nothing: the same refusals as writeOutput's (an empty name among them), and a new
// file created and removed again in the folder where the output's temporary file will be made,
// which nothing short of the file system's own answer proves.
[[nodiscard]] Status checkOutput(const std::string& path, const std::vector<FileIdentity>& inputs);

// Writes `parts` one after the other to `path` through a temporary file in the same folder and a
// rename, so that `path` either keeps what it had or holds all of the new bytes; SIGINT, SIGTERM
// and SIGHUP on the way remove the temporary file. A symbolic link is followed and the file it
// names is replaced, so that the link stays a link. Refuses when the file named is one of
// `inputs` (by any name or link), or anything but a regular file: a device (pointing to `mervok
// write`), a FIFO, a socket or a folder. `path` "-" is standard output, refused when that is a
// terminal.
[[nodiscard]] Status writeOutput(const std::string& path, const std::vector<ByteRange>& parts,
                                 const std::vector<FileIdentity>& inputs);

}  // namespace host
