#include "cpu/isolation.h"

#include "cpu/terminal.h"
#include "host/child_process.h"
#include "host/descriptor.h"
#include "host/pipe.h"
#include "host/report_text.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace cpu {

// Why the child runs the whole machine, and the parent only waits: the model's effects (sector
// writes into the images, trace lines, output) then happen exactly where they happen in a direct
// run, one call at a time, and nothing has to cross between two processes while the program
// runs. What the parent needs afterwards, the outcome, crosses once at the end through a pipe;
// what it needs after a crash, the last CS:IP, is on a shared page. The parent also keeps the
// terminal's settings from before the run, and puts them back once the child has ended: a child
// that dies while it waits for a key in raw mode cannot do that itself.

namespace {

// The outcome through the pipe: numbers as 8 little-endian bytes, strings as their length and
// their bytes, the trace as its line count and its lines.
void putNumber(std::string& out, uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out += char(value >> shift);
}

void putText(std::string& out, const std::string& text) {
    putNumber(out, text.size());
    out += text;
}

std::string encode(const RunResult& outcome) {
    std::string out;
    putNumber(out, uint64_t(outcome.ending));
    putNumber(out, uint64_t(int64_t(outcome.exitStatus)));
    putText(out, outcome.message);
    putText(out, outcome.output);
    putNumber(out, outcome.outputBytes);
    putNumber(out, outcome.trace.size());
    for (const std::string& line : outcome.trace) putText(out, line);
    putNumber(out, outcome.traceLinesLeftOut);
    putNumber(out, outcome.lowestStackPointer);
    return out;
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool number(uint64_t& value) {
        if (bytes_.size() - at_ < 8) return false;
        value = 0;
        for (int index = 7; index >= 0; --index) value = (value << 8) | uint8_t(bytes_[at_ + size_t(index)]);
        at_ += 8;
        return true;
    }
    bool text(std::string& value) {
        uint64_t length = 0;
        if (!number(length) || length > bytes_.size() - at_) return false;
        value.assign(bytes_, at_, size_t(length));
        at_ += size_t(length);
        return true;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

bool decode(const std::string& bytes, RunResult& outcome) {
    Reader in(bytes);
    uint64_t ending = 0, status = 0, lines = 0;
    if (!in.number(ending) || ending > uint64_t(Ending::SetupError) || !in.number(status)) return false;
    outcome.ending = Ending(ending);
    outcome.exitStatus = int(int64_t(status));
    if (!in.text(outcome.message) || !in.text(outcome.output) || !in.number(outcome.outputBytes) || !in.number(lines) ||
        lines > bytes.size())
        return false;
    outcome.trace.resize(size_t(lines));
    for (std::string& line : outcome.trace)
        if (!in.text(line)) return false;
    uint64_t lowestStackPointer = 0;
    if (!in.number(outcome.traceLinesLeftOut) || !in.number(lowestStackPointer) || lowestStackPointer > 0xFFFF)
        return false;
    outcome.lowestStackPointer = uint16_t(lowestStackPointer);
    return in.atEnd();
}

// Far more than any outcome: the output and the trace lines that it carries are bounded
// (machine::Console::KeptOutputBytes, machine::Trace::KeptBytes).
constexpr size_t LargestOutcomeBytes = size_t{64} * 1024 * 1024;

// The last line that the emulator library wrote to standard error before it died (it says
// "tcg fatal error" for the encodings it cannot translate), as printable text of bounded length.
std::string lastLineOf(const host::Descriptor& errors) {
    constexpr off_t TailBytes = 512;
    const host::Result<struct stat> status = errors.status();
    if (!status || status->st_size <= 0) return {};
    const off_t size = status->st_size;
    const off_t from = size > TailBytes ? size - TailBytes : 0;
    char buffer[TailBytes];
    const host::Result<size_t> got = errors.readUpToAt(buffer, size_t(size - from), from);
    if (!got || *got == 0) return {};
    std::string text(buffer, *got);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t newline = text.find_last_of('\n');
    if (newline != std::string::npos) text.erase(0, newline + 1);
    text = host::printable(text);
    if (text.size() > 160) text = text.substr(0, 157) + "...";
    return text;
}

std::string lastPosition(const Whereabouts& whereabouts) {
    if (!whereabouts.known.load()) return "none";
    const uint16_t segment = whereabouts.codeSegment.load();
    return where(segment, uint16_t(whereabouts.linear.load() - uint32_t(segment) * 16));
}

RunResult crashed(std::string message) {
    RunResult outcome;
    outcome.ending = Ending::EmulatorCrash;
    outcome.exitStatus = MachineFaultStatus;
    outcome.message = std::move(message);
    return outcome;
}

// The page that the child publishes its whereabouts on, shared with the parent.
class SharedPage {
public:
    SharedPage()
        : page_(::mmap(nullptr, sizeof(Whereabouts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)) {
        if (valid()) new (page_) Whereabouts;
    }
    ~SharedPage() {
        if (valid()) ::munmap(page_, sizeof(Whereabouts));
    }
    SharedPage(const SharedPage&) = delete;
    SharedPage& operator=(const SharedPage&) = delete;

    bool valid() const { return page_ != MAP_FAILED; }
    Whereabouts& whereabouts() { return *static_cast<Whereabouts*>(page_); }

private:
    void* page_;
};

[[noreturn]] void runChild(const std::function<RunResult(Whereabouts&)>& body, Whereabouts& whereabouts,
                           const host::Descriptor& resultPipe, const host::Descriptor& errors, pid_t parent) {
    // The child ends with the parent: the terminal keeper's SIGTERM handler puts the terminal
    // back if it is waiting for a key.
    host::endWithParent(SIGTERM, parent);
    // A crash of the emulator leaves no core file behind in the user's folder.
    const struct rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The emulator's own complaints go to the parent's pipe; without it they could not be told.
    host::moveDescriptor(errors.get(), STDERR_FILENO, 126);

    RunResult outcome;
    try {
        outcome = body(whereabouts);
    } catch (const std::exception& error) {
        outcome = crashed(std::string("the CPU front door failed: ") + error.what());
    }
    std::fflush(stdout);
    const std::string encoded = encode(outcome);
    ::_exit(resultPipe.writeAll(encoded.data(), encoded.size()) ? 0 : 126);
}

}  // namespace

RunResult runInChildProcess(const std::function<RunResult(Whereabouts&)>& body) {
    SharedPage page;
    if (!page.valid()) return crashed(host::systemFailure("cannot share a page with the CPU emulator").message);
    Whereabouts& whereabouts = page.whereabouts();
    host::Result<host::Pipe> pipe = host::makePipe();
    if (!pipe) return crashed("cannot make a pipe for the CPU emulator: " + pipe.error().message);
    const host::Descriptor errors(::memfd_create("mervok-cpu-errors", MFD_CLOEXEC));
    if (!errors) return crashed(host::systemFailure("cannot make a file for the CPU emulator's errors").message);

    // Before the fork, so that the child has the keeper's signal handlers too.
    const TerminalKeeper terminal;
    // Whatever the host has buffered goes out now, once, not once more from the child.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return crashed(host::systemFailure("cannot start the CPU emulator's process").message);
    if (child == 0) {
        pipe->reading.reset();
        runChild(body, whereabouts, pipe->writing, errors, parent);
    }

    // The outcome's end is the child's end of the pipe closing: the parent keeps none of it.
    pipe->writing.reset();
    const host::Result<std::string> result = pipe->reading.readToEnd(LargestOutcomeBytes);
    // Closed before the wait: a child that is still writing is not left waiting on a full pipe.
    pipe->reading.reset();
    const host::Result<int> waited = host::waitForChild(child);
    terminal.restore();
    if (!waited) return crashed("lost the CPU emulator's process: " + waited.error().message);
    const int status = *waited;

    RunResult outcome;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && result && decode(*result, outcome)) return outcome;

    std::string how;
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        switch (number) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE: how = "crashed"; break;
        case SIGABRT: how = "aborted"; break;
        default: how = "was ended"; break;
        }
        how += " (signal " + std::to_string(number) + ", " + ::strsignal(number) + ")";
        if (number == SIGPIPE) how += ": standard output or the trace file was closed by its reader";
    } else {
        how = "ended without an outcome (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    const std::string said = lastLineOf(errors);
    return crashed("the CPU emulator " + how + (said.empty() ? "" : ": " + said) + "; last CS:IP known " +
                   lastPosition(whereabouts));
}

}  // namespace cpu
