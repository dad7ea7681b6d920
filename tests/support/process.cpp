#include "tests/support/process.h"

#include "host/child_process.h"
#include "host/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// How often a running command's time and output are looked at.
constexpr int CheckMilliseconds = 10;

// An anonymous file in memory: a command's output lands there whole, however much it writes,
// and no name of it appears in a test's folder.
host::Descriptor memoryFile(const char* name) {
    const int number = ::memfd_create(name, MFD_CLOEXEC);
    if (number < 0) throw std::runtime_error(std::string("cannot make a file in memory: ") + std::strerror(errno));
    return host::Descriptor(number);
}

uint64_t sizeOf(const host::Descriptor& file) {
    const host::Result<struct stat> status = file.status();
    if (!status) throw std::runtime_error("cannot look at a command's output: " + status.error().message);
    return static_cast<uint64_t>(status->st_size);
}

std::string contentsOf(const host::Descriptor& file) {
    std::string bytes(sizeOf(file), '\0');
    const host::Status read = file.readAllAt(bytes.data(), bytes.size(), 0);
    if (!read) throw std::runtime_error("cannot read a command's output: " + read.error().message);
    return bytes;
}

// Runs `command` with `input` as its standard input and `out`, `err` as its standard output and
// error; gives its process id. By fork, not posix_spawn: a vfork child shares the runner's memory
// until its exec, and the kernel then counts the runner's peak as the command's (ru_maxrss).
pid_t spawn(const Command& command, const host::Descriptor& input, const host::Descriptor& out,
            const host::Descriptor& err) {
    std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
    for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child's errno, should its exec fail, comes back through this pipe; a successful exec
    // closes it, empty.
    host::Result<host::Pipe> execError = host::makePipe();
    if (!execError) throw std::runtime_error("cannot make a pipe: " + execError.error().message);
    const pid_t id = ::fork();
    if (id < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    if (id == 0) {
        // dup2 leaves 0, 1 and 2 open across the exec; every other descriptor of the runner is
        // closed on exec. Only async-signal-safe calls from here on.
        if (::dup2(input.get(), 0) >= 0 && ::dup2(out.get(), 1) >= 0 && ::dup2(err.get(), 2) >= 0)
            ::execv(command.program.c_str(), argv.data());
        const int number = errno;
        (void)!::write(execError->writing.get(), &number, sizeof number);
        ::_exit(127);
    }
    execError->writing.reset();
    int number = 0;
    const host::Result<size_t> got = execError->reading.readSome(&number, sizeof number);
    if (got && *got == 0) return id;
    (void)host::waitForChild(id);  // it has ended with 127: reaped here, not left behind
    throw std::runtime_error("cannot start '" + command.program +
                             "': " + (got ? std::strerror(number) : got.error().message));
}

}  // namespace

Process::Process(const Command& command, pid_t id, host::Descriptor out, host::Descriptor err,
                 std::chrono::steady_clock::time_point started)
    : timeLimit_(command.timeLimit), outputLimitBytes_(command.outputLimitBytes), id_(id), out_(std::move(out)),
      err_(std::move(err)), started_(started) {}

Process Process::start(const Command& command) {
    host::Descriptor input;
    if (command.input) {
        input = memoryFile("stdin");
        // Written at offset 0, so that the command reads it from its first byte.
        const host::Status written = input.writeAllAt(command.input->data(), command.input->size(), 0);
        if (!written) throw std::runtime_error("cannot hold a command's input: " + written.error().message);
    } else {
        host::Result<host::Descriptor> none = host::Descriptor::open("/dev/null", O_RDONLY);
        if (!none) throw std::runtime_error("cannot open /dev/null: " + none.error().message);
        input = std::move(none.value());
    }
    host::Descriptor out = memoryFile("stdout"), err = memoryFile("stderr");
    const Clock::time_point started = Clock::now();
    const pid_t id = spawn(command, input, out, err);
    return Process(command, id, std::move(out), std::move(err), started);
}

Process::Process(Process&& other) noexcept
    : timeLimit_(other.timeLimit_), outputLimitBytes_(other.outputLimitBytes_), id_(std::exchange(other.id_, -1)),
      out_(std::move(other.out_)), err_(std::move(other.err_)), started_(other.started_) {}

Process::~Process() {
    if (id_ <= 0) return;
    signal(SIGKILL);
    try {
        wait();
    } catch (const std::exception&) {
        // A destructor that cannot reap leaves the child to the test process's end.
    }
}

void Process::signal(int number) const {
    if (id_ > 0) ::kill(id_, number);
}

Finished Process::wait() {
    if (id_ <= 0) throw std::logic_error("the command was waited for already");
    // The process's descriptor becomes readable when it ends, so the end is seen at once; the
    // time and the output are looked at in between.
    // (The system call itself: Debian's <sys/pidfd.h> declares pidfd_open without C linkage.)
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, id_, 0));
    if (handle < 0) throw std::runtime_error(std::string("cannot watch a command: ") + std::strerror(errno));
    const host::Descriptor ending(handle);
    Finished finished;
    bool killed = false;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t ended = ::wait4(id_, &status, WNOHANG, &usage);
        if (ended == id_) break;
        if (ended < 0) throw std::runtime_error(std::string("cannot wait for a command: ") + std::strerror(errno));
        if (!killed) {
            finished.timedOut = Clock::now() - started_ > timeLimit_;
            finished.outputCut = sizeOf(out_) + sizeOf(err_) > outputLimitBytes_;
            if (finished.timedOut || finished.outputCut) {
                signal(SIGKILL);
                killed = true;
            }
        }
        struct pollfd watch {
            ending.get(), POLLIN, 0
        };
        const host::Result<int> ready = host::waitUntilReady(&watch, 1, CheckMilliseconds);
        if (!ready) throw std::runtime_error("cannot wait for a command: " + ready.error().message);
    }
    id_ = -1;
    finished.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    finished.peakKilobytes = usage.ru_maxrss;
    finished.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    finished.out = contentsOf(out_);
    finished.err = contentsOf(err_);
    finished.writtenBytes = finished.out.size() + finished.err.size();
    return finished;
}

Finished run(const Command& command) { return Process::start(command).wait(); }

}  // namespace testsupport
