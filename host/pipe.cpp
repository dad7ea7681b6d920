/*
 * Opens a pipe through pipe2, which sets close-on-exec as the ends are created.
 */
#include "host/pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {

Result<Pipe> makePipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return lastSystemError();
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

}  // namespace host
