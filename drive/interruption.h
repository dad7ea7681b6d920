// Ctrl+C during a transfer: while a guard lives, SIGINT only sets a flag, which the transfer
// reads after each chunk, so that it stops at a chunk's end and can say how far it got.
#pragma once

#include <signal.h>

namespace drive {

class InterruptionGuard {
public:
    InterruptionGuard();
    ~InterruptionGuard();  // restores the handler that was there before
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;

    [[nodiscard]] static bool interrupted();
    // Whether a line that Ctrl+C is to erase at once (a progress bar) is on standard error now:
    // the key's echo then lands on an empty line, in front of the command's message.
    static void lineShown(bool shown);

private:
    struct sigaction previous_ {};
};

} // namespace drive
