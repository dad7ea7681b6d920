// The hosted DOS layer: the services of dos/dos.h answered by the DOS machine model in the same
// process, so that the program's modules run natively in unit tests and fuzzers.
//
//     machine::Options options;
//     options.keys = "\r";
//     options.echoOutput = false;
//     machine::Machine dos(options);
//     dos.createProcess(" B:", imageParagraphs);   // PSP, environment, command line
//     dos::hosted::attach(dos);
//     try { run::runMervok(); } catch (const dos::hosted::Terminated& end) { ... end.exitCode ... }
//     dos::hosted::detach();
//
// Every call goes through the model's services and is recorded in its trace, as in the CPU
// front door. A service that the machine refuses (no key left to read, a buffer outside memory)
// ends the run with the machine's own machine::Fault, as in the CPU front door.
#pragma once

#include "machine/machine.h"

#include <cstdint>

namespace dos::hosted {

// Thrown by dos::terminate(): the program has ended with this exit code.
struct Terminated {
    uint8_t exitCode;
};

// The machine that answers every service until detach(). There is one at a time.
void attach(machine::Machine& machine);
void detach();

// The attached machine; aborts with a message when there is none.
machine::Machine& attachedMachine();

}  // namespace dos::hosted
