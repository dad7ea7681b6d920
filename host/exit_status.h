// The exit statuses that every host command gives alike, whatever it does: the subcommands of
// `mervok` and a run of a DOS program in the machine (whose own code is its exit status
// otherwise).
#pragma once

namespace host::exit_status {

constexpr int Success = 0;
constexpr int Refused = 1;         // an input or a target refused, nothing done
constexpr int BadCommandLine = 2;  // a command line the command cannot take
constexpr int MachineFault = 125;  // the DOS machine stopped the program, or its CPU emulator crashed
constexpr int Interrupted = 130;   // stopped by Ctrl+C (128 + SIGINT), as a shell reports it

}  // namespace host::exit_status
