// The ways in which the machine refuses to go on.
#pragma once

#include <stdexcept>
#include <string>

namespace machine {

// The run cannot be set up: a bad option, a missing or unusable host file. Nothing has run yet.
struct ConfigurationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program did something the machine does not do (an unsupported interrupt or function, a key
// read with no key left, a malformed executable, a buffer outside memory). The CPU front door adds
// where it happened (CS:IP) and ends the run with exit status 125.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A host file that the run writes as it goes (the trace) refused a write: the run stops, since
// what it leaves behind would be incomplete.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The user ended the run from the host's keyboard (the host key, while the program waited for a
// key): the run stops where it stands, the diskette images as the program left them.
struct Interrupted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace machine
