// Building the program segment prefix (format/program_segment_prefix.h): its two default file
// control blocks as DOS fills them from the command line, and the command tail.
#pragma once

#include "format/program_segment_prefix.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

constexpr size_t LongestCommandTail = 126;

// The command tail that COMMAND.COM passes for these parameters: a leading blank, then the
// parameters joined with single blanks; empty without parameters.
std::string commandTail(const std::string* arguments, size_t count);

// DOS's filename parser with "skip leading separators": parses `text` from `start` into a file
// control block's name and gives the position where parsing stopped, and the drive letter if one
// was given (whether it names a drive of this machine, buildProgramSegmentPrefix decides).
struct FilenameParse {
    format::FileControlBlockName name;
    size_t end;
    bool driveGiven;
    char driveLetter;
};
FilenameParse parseFilename(std::string_view text, size_t start);

// Fills the PSP at `psp` for a program whose block ends at `memoryTop`, with `tail` parsed into
// both default FCBs. Returns AX as DOS leaves it at program start: AL (first FCB) and AH (second)
// are FFh where the parameter names a drive that does not exist.
uint16_t buildProgramSegmentPrefix(format::ProgramSegmentPrefix& psp, uint16_t memoryTop, uint16_t environment,
                                   std::string_view tail);

}  // namespace machine
