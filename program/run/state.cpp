#include "program/run/state.h"

#include "program/console/messages.h"

namespace run {

namespace {

// The run state at load time: nothing known yet, drive A.
constexpr RunState StartState = {{}, 0, 0, 0, 1, 0, 0, 0};

} // namespace

RunState State = StartState;

#ifdef MERVOK_HOSTED
void endRun(const char* message, uint8_t exitCode) {
    console::printMessage(message);
    dos::terminate(exitCode);
}

void endRunWithStatus(char* message, uint8_t exitCode, uint16_t status) {
    console::formatStatus(message, status);
    endRun(message, exitCode);
}

void resetState() {
    State = StartState;
}
#else
namespace {
char* messageOf(Ending ending) {
    return reinterpret_cast<char*>(uintptr_t(uint16_t(ending)));
}
} // namespace

[[gnu::noinline]] void endRun(Ending ending) {
    console::printMessage(messageOf(ending));
    dos::terminate(uint8_t(ending >> 16));
}

[[gnu::noinline]] void endRunWithStatus(Ending ending, uint16_t status) {
    console::formatStatus(messageOf(ending), status);
    endRun(ending);
}
#endif

} // namespace run
