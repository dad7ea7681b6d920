// Waiting for a child process, with interrupted waits (EINTR) handled here.
#pragma once

#include "host/result.h"

#include <sys/types.h>

namespace host {

// Waits until `child` has ended and reaps it; gives its wait status (WIFEXITED, WTERMSIG, ...).
// The error is errno's text.
Result<int> waitForChild(pid_t child);

} // namespace host
