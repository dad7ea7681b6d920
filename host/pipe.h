// A pipe whose two ends are owned descriptors, closed on exec.
#pragma once

#include "host/descriptor.h"
#include "host/result.h"

namespace host {

struct Pipe {
    Descriptor reading;
    Descriptor writing;
};

// The error is errno's text, for the caller to put behind what it needed the pipe for.
Result<Pipe> makePipe();

}  // namespace host
