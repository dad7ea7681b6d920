/*
 * Reaps a child process, repeating the wait whenever a signal interrupts it.
 */
#include "host/child_process.h"

#include <sys/wait.h>

#include <cerrno>

namespace host {

Result<int> waitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return lastSystemError();
    }
    return status;
}

} // namespace host
