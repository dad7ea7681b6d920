// The run: one straight sequence of steps from start-up to the end of the process
// (program/run/state.h holds what the steps share).
#pragma once

namespace run {

// Start-up: reads the first default FCB and the environment reference from the PSP and fixes
// the TargetDrive, adapting the texts for drive B.
void chooseTargetDrive();

// Takes the TransferBuffer from DOS; a shortage of memory ends the run.
void allocateTransferBuffer();

// The whole run, from the memory shrink to the normal end. Never returns.
[[noreturn]] void runMervok();

#ifdef MERVOK_HOSTED
// Host build only: the run state and every text back as at load time, for the next run.
void resetForNextRun();
#endif

}  // namespace run
