#include "host/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

Result<Pipe> makePipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return Error{std::strerror(errno), errno};
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

} // namespace host
