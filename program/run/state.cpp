#include "program/run/state.h"

#include "program/console/messages.h"

namespace run {

// All zero at load time, so that it takes no bytes of the file: the DOS build's linker script lays
// it into the zero bytes of the stack area. The one item that does not start as zero, the drive
// number, is set by chooseTargetDrive.
RunState State;

#ifdef MERVOK_HOSTED
void endRun(const char* message, uint8_t exitCode) {
    console::printMessage(message);
    dos::terminate(exitCode);
}

void endRunWithStatus(char* message, uint8_t exitCode, uint16_t status) {
    console::formatStatus(message, status);
    endRun(message, exitCode);
}

void resetState() { State = RunState{}; }
#else
namespace {
char* messageOf(Ending ending) { return reinterpret_cast<char*>(uintptr_t(uint16_t(ending))); }
}  // namespace

[[gnu::noinline]] void endRun(Ending ending) {
    console::printMessage(messageOf(ending));
    dos::terminate(uint8_t(ending >> 16));
}

[[gnu::noinline]] void endRunWithStatus(Ending ending, uint16_t status) {
    console::formatStatus(messageOf(ending), status);
    endRun(ending);
}
#endif

}  // namespace run
