// DOS's critical-error handling, as this machine models it for a drive that holds no diskette.
//
// A real DOS does not answer a request for such a drive at once: its critical-error handler
// writes a prompt to the console and waits for a key. This machine has one console output (the
// program's standard output), so the prompt goes there, in this wording:
//
//     CR LF "No diskette in drive A:" CR LF "Abort, Retry, Ignore, Fail (A/R/I/F)? "
//
// and the next key answers it. A, R, I or F (either case) is echoed, upper case, with CR LF; any
// other key is not echoed and repeats the question on a new line. Fail and Ignore give the caller
// the drive's failure (for 21h/36h Get Disk Free Space, the invalid-drive answer), Retry asks the
// drive again (the whole prompt again if it is still empty), Abort ends the program with exit code
// 0, as FreeDOS does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace machine {

enum class CriticalAnswer : uint8_t {
    Abort,
    Retry,
    Ignore,
    Fail
};

// The exit code of a program ended by Abort.
constexpr uint8_t CriticalAbortExitCode = 0;

// The first part of the prompt for `drive` (0 = A:, 1 = B:): CR LF, what failed, CR LF.
std::string criticalErrorText(unsigned drive);
// The question, written after that text and again after each key that answers nothing.
extern const char CriticalErrorQuestion[];

// The answer a key gives, or nothing for a key that answers nothing.
std::optional<CriticalAnswer> criticalAnswerFor(uint8_t key);

// What the console shows after a key that answers: the answer's letter and CR LF.
std::string criticalAnswerEcho(CriticalAnswer answer);

// The answer as the trace names it: abort, retry, ignore, fail.
const char* criticalAnswerName(CriticalAnswer answer);

}  // namespace machine
