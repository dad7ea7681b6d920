// Everything that sets up one run of the DOS machine: where drive C: is, which images are drives
// A: and B:, what the keyboard types and which services fail. The CPU front door's own settings
// are in cpu/settings.h.
#pragma once

#include "machine/dos_errors.h"
#include "machine/fault_plan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace machine {

struct DosVersion {
    uint8_t major = 5;
    uint8_t minor = 0;
};

// What a trace file may grow to unless the options say otherwise.
constexpr uint64_t DefaultTraceLimitBytes = uint64_t{64} * 1024 * 1024;

// How the program's standard output reaches the host's standard output.
enum class ConsoleMode : uint8_t {
    Automatic,  // code page 437 shown as UTF-8 on a terminal, the bytes unchanged otherwise
    Raw,        // the bytes unchanged, terminal or not
    Utf8,       // code page 437 shown as UTF-8, terminal or not (into a pipe or a file)
};

struct Options {
    // The host file of the DOS program (the CPU front door loads it; the hosted layer needs none).
    std::string programPath;
    // The host folder that is drive C:. Empty: the program's folder.
    std::string directory;
    // The current directory as a DOS path (C:\, C:\TOOLS, \TOOLS).
    std::string currentDirectory = "C:\\";
    // The program's DOS path as the environment gives it. Empty: derived from the program's place
    // inside `directory` (C:\TOOLS\MERVOK.EXE), or C:\MERVOK.EXE without a program file.
    std::string programDosPath;
    // When set, these exact bytes stand behind the count word of the environment in place of the
    // program's DOS path (for programs that must cope with odd environments).
    std::optional<std::string> environmentProgramPath;
    // The environment's variables, each "NAME=value".
    std::vector<std::string> environmentVariables = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    // The program's parameters, joined with single blanks into the command tail.
    std::vector<std::string> arguments;
    DosVersion version;
    // Host image files for drives A: (index 0) and B: (index 1); empty: no diskette.
    std::string driveImages[2];
    bool writeProtected[2] = {false, false};
    // The INT 26h status of a write to a write-protected drive: 0300h by default (BIOS
    // status 03h, device error 00h), or another, such as FreeDOS's device status word 8100h.
    uint16_t writeProtectStatus[2] = {disk_status::WriteProtected, disk_status::WriteProtected};
    // A drive that exists but holds no diskette: a request for it runs the critical-error prompt
    // (machine/critical_error.h). Its image, if one is given, waits outside for insertAfterKey.
    bool emptyDrive[2] = {false, false};
    // From 1: the drive's image goes in after this many keys have been read; the drive is empty
    // until then. 0: no insertion.
    unsigned insertAfterKey[2] = {0, 0};
    // Asked for each diskette image (its drive, 0 = A:) once its file is open, before the machine
    // opens anything more: a host command refuses there an image that the host uses otherwise,
    // by throwing ConfigurationError. Unset: no such check.
    std::function<void(int descriptor, unsigned drive)> checkImage;
    // Asked in the same way for the trace file once it is open, before it is emptied.
    std::function<void(int descriptor)> checkTraceFile;
    // The keys typed, as bytes. Unset: the keyboard that the front door hands the machine, if any
    // (the CPU front door's is the terminal on standard input, if there is one).
    std::optional<std::string> keys;
    FaultPlan faults;
    // A host file that receives the trace, one line per service call. Empty: no file.
    std::string traceFile;
    // The trace file grows to at most this many bytes; one last line then says where it was cut
    // (machine/trace.h), and the run goes on untraced.
    uint64_t traceLimitBytes = DefaultTraceLimitBytes;
    // Whether the latest trace lines are also kept in memory for the run's outcome (tests read
    // them). Without them and without a trace file, no trace line is made at all.
    bool keepTraceLines = true;
    ConsoleMode console = ConsoleMode::Automatic;
    // Whether the program's output is written to the host's standard output (it is always kept
    // in the run's outcome as well).
    bool echoOutput = true;
};

}  // namespace machine
