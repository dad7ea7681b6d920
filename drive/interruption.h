// Ctrl+C, SIGTERM or SIGHUP during a transfer: while a guard lives, these signals only set a
// flag, which the transfer reads after each chunk, so that it stops at a chunk's end and can say
// how far it got. The process then ends with the signal's usual exit status (128 + its number).
#pragma once

#include <signal.h>

#include <string>

namespace drive {

class InterruptionGuard {
public:
    InterruptionGuard();
    ~InterruptionGuard();  // restores the handlers that were there before
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;

    [[nodiscard]] static bool interrupted();
    // The first signal seen: "Ctrl+C", "SIGTERM" or "SIGHUP"; its exit status 130, 143 or 129.
    [[nodiscard]] static std::string signalText();
    [[nodiscard]] static int exitStatus();
    // Whether a line that Ctrl+C is to erase at once (a progress bar) is on standard error now:
    // the key's echo then lands on an empty line, in front of the command's message.
    static void lineShown(bool shown);

private:
    static constexpr int SignalCount = 3;
    struct sigaction previous_[SignalCount] {};
};

}  // namespace drive
