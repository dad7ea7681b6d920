// The program segment prefix (PSP): the 256 bytes that DOS puts in front of every program it
// starts, with the two default file control blocks that it fills from the command line. The DOS
// program reads its fields at their offsets in this record; the DOS machine builds it.
//
// Only fixed-width integers and constexpr data, as for every header of format/.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace format {

// The first 12 bytes of a file control block: what DOS's filename parser fills in.
struct [[gnu::packed]] FileControlBlockName {
    uint8_t drive;      // 0: none given (the default drive), 1 = A, 2 = B, ...
    char name[8];       // upper case, blank-padded
    char extension[3];  // upper case, blank-padded
};
static_assert(sizeof(FileControlBlockName) == 12, "drive, name and extension take 12 bytes");

struct [[gnu::packed]] ProgramSegmentPrefix {
    uint8_t terminateCall[2];  // 00h: INT 20h
    uint16_t memoryTop;        // 02h: first paragraph past the program's block
    uint8_t reserved1;
    uint8_t dispatcherCall[5];      // 05h: CP/M-style call into DOS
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
    uint8_t functionCall[3];  // 50h: INT 21h, RETF
    uint8_t reserved3[9];
    FileControlBlockName firstBlock;   // 5Ch: first default FCB, from the first parameter
    uint8_t firstBlockRest[4];         //      the rest of its 16 bytes, up to the second
    FileControlBlockName secondBlock;  // 6Ch: second default FCB, from the second parameter
    uint8_t secondBlockRest[8];
    uint8_t tailLength;  // 80h: length of the command tail
    char tail[127];      // 81h: the command tail, ended by CR
};
static_assert(sizeof(ProgramSegmentPrefix) == 256, "the PSP is 256 bytes");
static_assert(offsetof(ProgramSegmentPrefix, environment) == 0x2C &&
                  offsetof(ProgramSegmentPrefix, firstBlock) == 0x5C &&
                  offsetof(ProgramSegmentPrefix, secondBlock) == 0x6C && offsetof(ProgramSegmentPrefix, tail) == 0x81,
              "the fields stand where DOS puts them");

}  // namespace format
