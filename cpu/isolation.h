// A run of the CPU emulator in a child process, so that a crash or an abort inside the emulator
// library (which it does for some invalid encodings, while it translates them, before any hook
// of ours can run) ends that run and not the host command or test that asked for it.
#pragma once

#include "cpu/run_program.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace cpu {

// Where the guest was last seen, on a page shared with the parent, which reads it after a crash.
struct Whereabouts {
    std::atomic<uint32_t> linear{0};       // the instruction that last began, or the entry point
    std::atomic<uint16_t> codeSegment{0};  // its CS (published after each far transfer)
    std::atomic<bool> known{false};
};

// Runs `body` in a child process forked before the emulator library is touched, and returns the
// outcome it returned. A child that dies instead (a signal, an exit of its own) gives an outcome
// of Ending::EmulatorCrash with the reason and the last CS:IP the child published. Standard input
// and output are the child's own, so the program's output and keys pass as in a direct run; a
// terminal on standard input gets the settings it had before the run back once the child has
// ended, however it ended (cpu/terminal.h).
RunResult runInChildProcess(const std::function<RunResult(Whereabouts&)>& body);

}  // namespace cpu
