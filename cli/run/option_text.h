// The option values of `mervok run` as a user writes them, turned into the DOS machine's options.
// Each parser gives an error with a message that names the bad text.
#pragma once

#include "cpu/settings.h"
#include "host/result.h"
#include "machine/options.h"

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Key text with C-style escapes: \r (13), \n (10), \t (9), \e (27), \0, \xHH (two hex digits),
// \\ (a backslash). Every other character stands for itself.
host::Result<std::string> parseKeys(std::string_view text);

// One --fail item, KIND=VALUE, added to `plan`:
//   alloc=CODE  open=CODE  seek-end=CODE  seek=CODE  read#N=CODE  read#N=short:BYTES
//   write#N=STATUS  diskfree=invalid
// Numbers are decimal, or hexadecimal with a 0x prefix or an h suffix (0x0300, 0300h).
host::Status addFault(machine::FaultPlan& plan, std::string_view item);

// X.Y with X and Y from 0 to 255 (5.0, 3.30, 2.11).
host::Result<machine::DosVersion> parseDosVersion(std::string_view text);

// 8086, 286 or 386.
host::Result<cpu::CpuModel> parseCpuModel(std::string_view text);

// a or b (either case): 0 or 1.
host::Result<unsigned> parseDriveLetter(std::string_view text);

// DRIVE=NUMBER (a=2, B=8100h): the drive as parseDriveLetter gives it, and the number (at most
// `maximum`); without "=NUMBER" the number is `absent`.
struct DriveNumber {
    unsigned drive;
    uint64_t number;
};
host::Result<DriveNumber> parseDriveNumber(std::string_view text, uint64_t maximum, std::optional<uint64_t> absent,
                                           std::string_view what);

// A number as in a fault value, at most `maximum`.
host::Result<uint64_t> parseNumber(std::string_view text, uint64_t maximum, std::string_view what);

}  // namespace cli
