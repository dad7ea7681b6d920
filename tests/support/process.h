// Commands run as a user runs them, for the tests of the built programs: a child process with the
// standard input it is given, its standard output and error kept whole, and what it cost (wall
// time, peak memory, bytes written). A command that runs past its time or writes past its bound is
// killed, so that a hang or a flood fails its test instead of the machine.
//
//     const testsupport::Finished done = testsupport::run({MERVOK_BINARY, {"inspect", file}});
//     EXPECT_EQ(done.status, 0) << done.err;
//
// A test that must act while the command runs (send it a signal) starts it and waits itself:
//
//     testsupport::Process pack = testsupport::Process::start({MERVOK_BINARY, {"pack", ...}});
//     pack.signal(SIGTERM);
//     const testsupport::Finished done = pack.wait();
#pragma once

#include "host/descriptor.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Command {
    std::string program;                 // the executable's path; PATH is not searched
    std::vector<std::string> arguments;  // behind the program's own name
    // Its standard input; without one, /dev/null.
    std::optional<std::string> input = std::nullopt;
    // Killed with SIGKILL once it has run this long, or has written more than `outputLimitBytes`
    // to its standard output and error together.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(120);
    uint64_t outputLimitBytes = uint64_t{256} << 20;
};

struct Finished {
    int status = -1;            // the exit status, or -1 when a signal ended the command
    int signal = 0;             // the signal that ended it, or 0
    std::string out, err;       // its standard output and standard error
    uint64_t writtenBytes = 0;  // out and err together: what it wrote, up to where it was stopped
    // The largest resident set of the command and of its children. The child is a copy of the
    // runner until its exec, so the runner's own resident memory at the start counts too: a test
    // that bounds this keeps its own small (a few megabytes).
    long peakKilobytes = 0;
    double seconds = 0;  // wall-clock time from its start to its end
    // The processor time that it and its children spent (user and system): what a bound on a
    // command's work holds to, however busy the machine's other processes keep the processors.
    double processorSeconds = 0;
    bool timedOut = false;   // killed at the time limit
    bool outputCut = false;  // killed at the output bound
};

// A command that runs; its end is waited for once, by wait() or by the destructor (which kills
// it first). Failures of the runner itself (the program cannot be started) throw
// std::runtime_error, as the other test helpers do.
class Process {
public:
    static Process start(const Command& command);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t id() const { return id_; }
    // Sends `number` to the command, if it has not been waited for.
    void signal(int number) const;
    // Waits for the end within the command's limits and gives what it did.
    Finished wait();

private:
    Process(const Command& command, pid_t id, host::Descriptor out, host::Descriptor err,
            std::chrono::steady_clock::time_point started);

    std::chrono::milliseconds timeLimit_;
    uint64_t outputLimitBytes_;
    pid_t id_;
    host::Descriptor out_, err_;
    std::chrono::steady_clock::time_point started_;
};

// Runs `command` to its end.
Finished run(const Command& command);

}  // namespace testsupport
