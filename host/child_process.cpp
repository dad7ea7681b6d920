#include "host/child_process.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace host {

Result<int> waitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return lastSystemError();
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

} // namespace host
