#include "host/child_process.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace host {

Result<int> waitForChild(pid_t child) {
    const std::optional<int> status = reapChild(child);
    if (!status) return lastSystemError();
    return *status;
}

std::optional<int> reapChild(pid_t child) noexcept {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return status;
}

void endWithParent(int signal, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, signal);
    if (::getppid() != parent) ::_exit(127);
}

void moveDescriptor(int from, int to, int status) {
    if (::dup2(from, to) < 0) ::_exit(status);
}

}  // namespace host
