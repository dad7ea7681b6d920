#include "drive/interruption.h"

namespace drive {

namespace {

volatile sig_atomic_t interruptionSeen = 0;

void noteInterruption(int) { interruptionSeen = 1; }

} // namespace

InterruptionGuard::InterruptionGuard() {
    interruptionSeen = 0;
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a chunk's read or write goes on to its end
    sigaction(SIGINT, &action, &previous_);
}

InterruptionGuard::~InterruptionGuard() { sigaction(SIGINT, &previous_, nullptr); }

bool InterruptionGuard::interrupted() { return interruptionSeen != 0; }

} // namespace drive
