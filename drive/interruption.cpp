/*
 * Records the first interrupting signal in file-wide state that the static queries read, and
 * erases a terminal line announced through lineShown().
 */
#include "drive/interruption.h"

#include <unistd.h>

namespace drive {

namespace {

// Shares its indexes with previous_, so its length must equal SignalCount.
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t signalSeen = 0;
volatile sig_atomic_t lineOnScreen = 0;

void noteInterruption(int number) {
    if (signalSeen == 0) signalSeen = number;
    if (lineOnScreen) {
        // Back to the line's start, the line cleared; write() may be called here.
        static const char erase[] = "\r\033[K";
        const ssize_t ignored = ::write(STDERR_FILENO, erase, sizeof erase - 1);
        (void)ignored;
        lineOnScreen = 0;
    }
}

}  // namespace

InterruptionGuard::InterruptionGuard() {
    // Reset before the handlers go in, so a signal arriving during installation is kept.
    signalSeen = 0;
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a chunk's read or write goes on to its end
    for (int index = 0; index < SignalCount; ++index) sigaction(Signals[index], &action, &previous_[index]);
}

// Leaves signalSeen as it is: the queries still answer until another guard is constructed.
InterruptionGuard::~InterruptionGuard() {
    for (int index = 0; index < SignalCount; ++index) sigaction(Signals[index], &previous_[index], nullptr);
}

bool InterruptionGuard::interrupted() { return signalSeen != 0; }

std::string InterruptionGuard::signalText() {
    switch (signalSeen) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "Ctrl+C";
    }
}

// With no signal seen this gives 128 + 2 = 130, matching signalText()'s default.
int InterruptionGuard::exitStatus() { return 128 + (signalSeen == 0 ? SIGINT : int(signalSeen)); }

void InterruptionGuard::lineShown(bool shown) { lineOnScreen = shown ? 1 : 0; }

}  // namespace drive
