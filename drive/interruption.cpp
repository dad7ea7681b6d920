#include "drive/interruption.h"

#include <unistd.h>

namespace drive {

namespace {


volatile sig_atomic_t interruptionSeen = 0;
volatile sig_atomic_t lineOnScreen = 0;

void noteInterruption(int) {
    interruptionSeen = 1;
    if (lineOnScreen) {
        // Back to the line's start, the line cleared; write() may be called here.
        static const char erase[] = "\r\033[K";
        const ssize_t ignored = ::write(STDERR_FILENO, erase, sizeof erase - 1);
        (void)ignored;
        lineOnScreen = 0;
    }
}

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

void InterruptionGuard::lineShown(bool shown) { lineOnScreen = shown ? 1 : 0; }

} // namespace drive
