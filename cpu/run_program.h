// The CPU front door: runs a real DOS executable on an emulated x86 in real mode (Unicorn), with
// the DOS machine model answering its interrupts. `mervok run` and the system tests both use it.
//
//     machine::Options options;
//     options.programPath = "build/dos/MERVOK.EXE";
//     options.driveImages[0] = "floppy.img";
//     options.keys = "\r";
//     options.echoOutput = false;
//     cpu::RunResult outcome = cpu::runProgram(options, cpu::Settings{});
//     // outcome.exitStatus, outcome.output (the DOS bytes), outcome.trace (machine/trace.h)
#pragma once

#include "cpu/settings.h"
#include "host/exit_status.h"
#include "machine/options.h"

#include <string>
#include <vector>

namespace cpu {

// Exit statuses of a run that did not end by the program's own terminate call, those of every
// host command (host/exit_status.h).
constexpr int MachineFaultStatus = host::exit_status::MachineFault;
constexpr int SetupErrorStatus = host::exit_status::BadCommandLine;
constexpr int InterruptedStatus = host::exit_status::Interrupted;

enum class Ending {
    Exited,         // the program terminated (21h/4Ch, 21h/00h, INT 20h); exitStatus is its code
    MachineFault,   // the machine stopped the program; exitStatus is 125, message says why and where
    EmulatorCrash,  // the CPU emulator crashed or aborted; exitStatus is 125, message says how and
                    // the last CS:IP known; output and trace stay empty here (standard output
                    // and the trace file got everything up to the crash)
    TraceFailed,    // the trace file refused a line; exitStatus is 125, the program was stopped there
    Interrupted,    // the user pressed the host key (cpu/terminal.h) during a key wait; exitStatus
                    // is 130, the program was stopped there
    SetupError,     // the run could not be set up (options, files); exitStatus is 2, nothing ran
};

struct RunResult {
    Ending ending = Ending::SetupError;
    int exitStatus = SetupErrorStatus;
    // For a machine fault: what happened and where, e.g. "invalid instruction at 0213:0042";
    // for a setup error: what is wrong. Empty after a normal exit.
    std::string message;
    // What the program wrote to standard output, byte for byte: its first
    // machine::Console::KeptOutputBytes, of outputBytes in all.
    std::string output;
    uint64_t outputBytes = 0;
    // The trace lines, as machine/trace.h describes them: the latest ones, after
    // traceLinesLeftOut earlier lines (machine::Trace::KeptLines and KeptBytes bound them; the
    // trace file has every line).
    std::vector<std::string> trace;
    uint64_t traceLinesLeftOut = 0;
    // How deep the program's stack went, when Settings::stack asks for it: the lowest SP that
    // any of its instructions ran with while SS was the segment it started with (the deepest
    // word pushed lies there); 0 when the program never started or it was not measured.
    uint16_t lowestStackPointer = 0;
};

// "0213:0042": CS:IP as RunResult::message and a crash's message write it.
std::string where(uint16_t segment, uint16_t offset);

// Loads options.programPath and runs it to its end on the CPU that `settings` names, in a child
// process (cpu/isolation.h): the diskette images, the trace file and standard output receive
// exactly what the program's calls gave them, even when the emulator crashes. Never throws for
// anything the program or the options do; stops the program once it has spent its budget,
// settings.maxInstructions (Settings says what counts; a wait for a key costs nothing).
RunResult runProgram(const machine::Options& options, const Settings& settings);

}  // namespace cpu
