// A forked child's first steps, and waiting for a child process, with interrupted waits (EINTR)
// handled here.
#pragma once

#include "host/result.h"

#include <sys/types.h>

#include <optional>

namespace host {

// Waits until `child` has ended and reaps it; gives its wait status (WIFEXITED, WTERMSIG, ...).
// The error is errno's text.
Result<int> waitForChild(pid_t child);
// The same without an error's message, for a destructor: nothing when the wait failed (errno
// says why).
std::optional<int> reapChild(pid_t child) noexcept;

// In a child just forked by `parent`: the child is sent `signal` when its parent ends (a test
// runner killed, a terminal closed), and ends at once with 127 when the parent has ended before
// that could be asked. Only calls that are safe between fork and exec.
void endWithParent(int signal, pid_t parent);

// In a child: `from` becomes its descriptor `to` (dup2), or the child ends with `status`, since
// it would write or read where its parent does not look.
void moveDescriptor(int from, int to, int status);

}  // namespace host
