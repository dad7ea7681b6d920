// The program segment prefix (PSP), its two default file control blocks as DOS fills them from the
// command line, and the command tail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// The first 12 bytes of a file control block: what DOS's filename parser fills in.
struct [[gnu::packed]] FileControlBlockName {
    uint8_t drive;       // 0: none given (the default drive), 1 = A, 2 = B, ...
    char name[8];        // upper case, blank-padded
    char extension[3];   // upper case, blank-padded
};
static_assert(sizeof(FileControlBlockName) == 12, "drive, name and extension take 12 bytes");

struct [[gnu::packed]] ProgramSegmentPrefix {
    uint8_t terminateCall[2];       // 00h: INT 20h
    uint16_t memoryTop;             // 02h: first paragraph past the program's block
    uint8_t reserved1;
    uint8_t dispatcherCall[5];      // 05h: CP/M-style call into DOS (not provided here)
    uint32_t terminateAddress;      // 0Ah
    uint32_t breakAddress;          // 0Eh
    uint32_t criticalErrorAddress;  // 12h
    uint16_t parent;                // 16h: PSP of the parent process
    uint8_t handles[20];            // 18h: job file table
    uint16_t environment;           // 2Ch: segment of the environment block
    uint32_t stackAtLastCall;       // 2Eh
    uint16_t handleCount;           // 32h
    uint32_t handleTable;           // 34h: far pointer to the job file table
    uint32_t previous;              // 38h
    uint8_t reserved2[20];
    uint8_t functionCall[3];        // 50h: INT 21h, RETF
    uint8_t reserved3[9];
    uint8_t firstBlock[16];         // 5Ch: first default FCB
    uint8_t secondBlock[20];        // 6Ch: second default FCB
    uint8_t tailLength;             // 80h: length of the command tail
    char tail[127];                 // 81h: the command tail, ended by CR
};
static_assert(sizeof(ProgramSegmentPrefix) == 256, "the PSP is 256 bytes");

constexpr size_t LongestCommandTail = 126;

// The command tail that COMMAND.COM passes for these parameters: a leading blank, then the
// parameters joined with single blanks; empty without parameters.
std::string commandTail(const std::string* arguments, size_t count);

// DOS's filename parser with "skip leading separators": from `text` at `start`, fills `result`
// and gives the position where parsing stopped. `validDrive` tells whether a drive letter, if
// given, names a drive of this machine (A:, B:, C:).
struct FilenameParse {
    FileControlBlockName name;
    size_t end;
    bool driveGiven;
    char driveLetter;
};
FilenameParse parseFilename(std::string_view text, size_t start);

// Fills the PSP at `psp` for a program whose block ends at `memoryTop`, with `tail` parsed into
// both default FCBs. Returns AX as DOS leaves it at program start: AL (first FCB) and AH (second)
// are FFh where the parameter names a drive that does not exist.
uint16_t buildProgramSegmentPrefix(ProgramSegmentPrefix& psp, uint16_t memoryTop, uint16_t environment,
                                   std::string_view tail);

} // namespace machine
