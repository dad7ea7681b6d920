#include "pc/qemu.h"

#include "host/child_process.h"
#include "host/pipe.h"
#include "host/report_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;
using host::quoted;

// The descriptor set of QEMU's -add-fd that holds the diskette: QEMU opens /dev/fdset/N and gets
// a copy of the inherited descriptor with the access it asks for.
constexpr int DisketteSet = 1;
constexpr char QemuName[] = "qemu-system-i386";
// How long QEMU may take to answer its monitor, and to end once asked to.
constexpr auto MonitorPatience = std::chrono::seconds(10);
constexpr auto EndingPatience = std::chrono::seconds(5);
constexpr uint64_t FourGigabytes = uint64_t{1} << 32;

// The file type is tested as well because a folder with search permission also passes access with
// X_OK.
bool isExecutableFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string number(uint64_t value) { return std::to_string(value); }

// The number is looked up in the process that opens the path, so it must be open in QEMU under the
// same number; fork keeps the numbers, and start lets these descriptors survive execv.
std::string descriptorPath(int descriptor) { return "/dev/fd/" + std::to_string(descriptor); }

// The "desc" of a QMP error reply, printable.
std::string errorDescription(const std::string& reply) {
    const std::string key = "\"desc\": \"";
    const size_t start = reply.find(key);
    if (start == std::string::npos) return host::printable(reply);
    std::string text;
    // A backslash is dropped and the character after it taken as it is, so an escaped quote does
    // not end the text: a \"b\" c becomes a "b" c. Other escapes are not translated; \n leaves an
    // n.
    for (size_t index = start + key.size(); index < reply.size() && reply[index] != '"'; ++index) {
        if (reply[index] == '\\' && index + 1 < reply.size()) ++index;
        text += reply[index];
    }
    return host::printable(text);
}

host::Result<host::Descriptor> memoryFile(const char* name) {
    // Close-on-exec is the rule for the parent's descriptors; start lifts it in the child for
    // those that QEMU needs.
    const int number = ::memfd_create(name, MFD_CLOEXEC);
    if (number < 0) return host::systemFailure("cannot make a memory file for QEMU");
    return host::Descriptor(number);
}

}  // namespace

namespace {

// The first executable file `name` in the folders of `searchPath` (PATH's value), as execvp looks
// for a program: an empty folder is the current one.
std::optional<std::string> onSearchPath(const std::string& name, const char* searchPath) {
    const std::string folders = searchPath != nullptr ? searchPath : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

host::Result<std::string> findQemu(const char* named, const char* searchPath) {
    const std::string install = std::string("install the Debian package ") + QemuPackage;
    if (named != nullptr && *named != '\0') {
        const std::string name = named;
        const std::string source = " (named by " + std::string(QemuVariable) + ")";
        const std::string other = install + ", or let " + QemuVariable + " name QEMU's " + QemuName;
        // A name without a slash is a program on the PATH, as a shell takes it.
        if (name.find('/') == std::string::npos) {
            if (std::optional<std::string> found = onSearchPath(name, searchPath)) return *found;
            return host::failure("QEMU " + quoted(name) + source + " is not a program on the PATH: " + other);
        }
        if (isExecutableFile(name)) return name;
        return host::failure("QEMU " + quoted(name) + source + " is not an executable file: " + other);
    }
    if (isExecutableFile(SystemQemu)) return std::string(SystemQemu);
    if (std::optional<std::string> found = onSearchPath(QemuName, searchPath)) return *found;
    return host::failure(std::string("QEMU not found (neither ") + SystemQemu + " nor " + QemuName +
                         " on the PATH): " + install);
}

host::Status checkMachineOptions(const std::vector<std::string>& machineOptions) {
    struct Refused {
        const char* name;
        const char* reason;
    };
    static const Refused Options[] = {
        {"daemonize", "QEMU would detach from this command and go on running after it has ended"},
        {"pidfile", "QEMU would write its process number over the file it names"},
        {"runas", "QEMU would change to another user, which cannot open the diskette, the screen's "
                  "picture and the memory that it reads through /dev/fd"},
        {"chroot", "QEMU would change its root folder, where /dev/fd is not there to open the "
                   "diskette, the screen's picture and the memory through"},
    };
    for (const std::string& option : machineOptions) {
        const size_t dashes = option.compare(0, 2, "--") == 0 ? 2 : option.compare(0, 1, "-") == 0 ? 1 : 0;
        if (dashes == 0) continue;
        for (const Refused& refused : Options) {
            if (option.compare(dashes, std::string::npos, refused.name) == 0)
                return host::failure("QEMU's option " + quoted(option) + " is refused: " + refused.reason);
        }
    }
    return {};
}

std::vector<std::string> qemuArguments(const QemuLaunch& launch) {
    const InheritedDescriptors& inherited = launch.descriptors;
    std::vector<std::string> arguments = {launch.program};
    // Headless, nobody is there to press the key after which a report starts the PC again: a
    // restart ends QEMU instead of starting the diskette unseen.
    if (launch.display == Display::Headless) arguments.insert(arguments.end(), {"-display", "none", "-no-reboot"});
    // No network card, whose boot ROM would start looking for a server; and the diskette the one
    // device the BIOS boots from: "-boot order=a" alone still lets it try the CD and the hard
    // disk after a diskette it cannot boot, a boot index with strict=on does not.
    arguments.insert(arguments.end(), {"-nic", "none", "-global", "isa-fdc.bootindexA=0", "-boot", "strict=on"});

    const std::string set = ",set=" + number(DisketteSet);
    arguments.insert(arguments.end(), {"-add-fd", "fd=" + number(inherited.disketteReading) + set});
    const bool writable = inherited.disketteWriting >= 0;
    // QEMU opens a writable image for reading first: the set holds a descriptor of each kind.
    if (writable) arguments.insert(arguments.end(), {"-add-fd", "fd=" + number(inherited.disketteWriting) + set});
    std::string drive = "if=floppy,index=0,driver=raw";
    if (launch.kind == DisketteKind::SelfFile)
        drive += ",offset=" + number(launch.imageOffset) + ",size=" + number(launch.imageBytes);
    drive += std::string(",file.driver=") + (launch.kind == DisketteKind::BlockDevice ? "host_device" : "file");
    drive += ",file.filename=/dev/fdset/" + number(DisketteSet);
    if (!writable) drive += ",readonly=on";
    arguments.insert(arguments.end(), {"-drive", drive});

    arguments.insert(arguments.end(), {"-chardev", "socket,id=mervok-monitor,fd=" + number(inherited.monitor), "-mon",
                                       "chardev=mervok-monitor,mode=control"});
    arguments.insert(arguments.end(), {"-chardev", "file,id=mervok-com1,path=" + descriptorPath(inherited.serial),
                                       "-serial", "chardev:mervok-com1"});
    arguments.insert(arguments.end(), launch.machineOptions.begin(), launch.machineOptions.end());
    return arguments;
}

Qemu::~Qemu() {
    // Killed and reaped without a message that could throw: its status goes unread.
    if (process_ > 0) {
        ::kill(process_, SIGKILL);
        (void)host::reapChild(process_);
    }
}

host::Status Qemu::start(const std::string& program, const Diskette& diskette, Display display,
                         const std::vector<std::string>& machineOptions) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return host::systemFailure("cannot make QEMU's monitor");
    monitor_.reset(sockets[0]);
    const host::Descriptor monitorEnd(sockets[1]);
    host::Result<host::Pipe> serialPipe = host::makePipe();
    if (!serialPipe) return serialPipe.error().within("cannot make the pipe of COM1");
    serial_ = std::move(serialPipe->reading);
    const host::Descriptor serialEnd = std::move(serialPipe->writing);
    host::Result<host::Pipe> messagePipe = host::makePipe();
    if (!messagePipe) return messagePipe.error().within("cannot make the pipe of QEMU's messages");
    messages_ = std::move(messagePipe->reading);
    const host::Descriptor messageEnd = std::move(messagePipe->writing);
    pictureFile_ = TRY(memoryFile("mervok-picture"));
    memoryFile_ = TRY(memoryFile("mervok-memory"));
    host::Result<host::Descriptor> nothing = host::Descriptor::open("/dev/null", O_RDONLY);
    if (!nothing) return nothing.error().within("cannot open /dev/null");

    QemuLaunch launch;
    launch.program = program;
    launch.display = display;
    launch.kind = diskette.kind;
    launch.imageOffset = diskette.offset;
    launch.imageBytes = diskette.format->imageBytes;
    launch.descriptors.disketteReading = diskette.reading.get();
    launch.descriptors.disketteWriting = diskette.writing.valid() ? diskette.writing.get() : -1;
    launch.descriptors.monitor = monitorEnd.get();
    launch.descriptors.serial = serialEnd.get();
    launch.machineOptions = machineOptions;
    std::vector<std::string> arguments = qemuArguments(launch);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int inherited[] = {launch.descriptors.disketteReading,
                             launch.descriptors.disketteWriting,
                             monitorEnd.get(),
                             serialEnd.get(),
                             pictureFile_.get(),
                             memoryFile_.get()};
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child < 0) return host::systemFailure("cannot start QEMU");
    if (child == 0) {
        // Only what is safe between fork and exec. QEMU ends with this process, however it ends.
        host::endWithParent(SIGKILL, parent);
        host::moveDescriptor(nothing->get(), STDIN_FILENO, 127);
        host::moveDescriptor(messageEnd.get(), STDOUT_FILENO, 127);
        host::moveDescriptor(messageEnd.get(), STDERR_FILENO, 127);
        for (int descriptor : inherited)
            if (descriptor >= 0 && ::fcntl(descriptor, F_SETFD, 0) != 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        static const char Failed[] = "the QEMU binary could not be started\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, Failed, sizeof Failed - 1);
        ::_exit(127);
    }
    process_ = child;
    return {};
}

bool Qemu::running() {
    if (process_ <= 0) return false;
    int status = 0;
    // WNOHANG gives 0 while the child runs. Its own number means it has ended and is now reaped,
    // so the status must be kept here, as it cannot be fetched twice. On an error status_ keeps
    // its old value, and the child counts as ended all the same.
    const pid_t ended = ::waitpid(process_, &status, WNOHANG);
    if (ended == 0) return true;
    if (ended == process_) status_ = status;
    process_ = -1;
    return false;
}

// May be called again, or after running() has already reaped the child: with process_ at -1 it
// does not wait and gives the stored status.
int Qemu::waitForEnd() {
    if (process_ > 0) {
        const host::Result<int> ended = host::waitForChild(process_);
        if (ended) status_ = ended.value();
        process_ = -1;
    }
    return status_;
}

void Qemu::end() {
    if (!running()) return;
    // A failed request changes nothing: QEMU is killed after the wait all the same.
    (void)execute("{\"execute\": \"quit\"}");
    const Clock::time_point deadline = Clock::now() + EndingPatience;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The number still belongs to QEMU at the kill: a child that ends after running() returned
    // true stays a zombie until it is reaped, and its number is not given out again before that.
    if (running()) ::kill(process_, SIGKILL);
    waitForEnd();
}

host::Result<std::string> Qemu::readReply() {
    // One deadline covers the whole line, so a monitor that sends it in small pieces does not gain
    // time with each piece.
    const Clock::time_point deadline = Clock::now() + MonitorPatience;
    for (;;) {
        const size_t lineEnd = monitorInput_.find('\n');
        if (lineEnd != std::string::npos) {
            std::string line = monitorInput_.substr(0, lineEnd);
            // A read can bring several lines or part of one. What follows the line stays for the
            // next call: from "A\nB" this call returns "A", and "B" waits for the rest of its
            // line.
            monitorInput_.erase(0, lineEnd + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return host::failure("QEMU's monitor did not answer");
        struct pollfd waiting = {monitor_.get(), POLLIN, 0};
        const host::Result<int> ready = host::waitUntilReady(&waiting, 1, static_cast<int>(left.count()));
        if (!ready) return ready.error().within("cannot wait for QEMU's monitor");
        // No input within the time left: the next round finds the deadline passed and reports it,
        // or waits for the remaining moment.
        if (ready.value() == 0) continue;
        char piece[4096];
        const host::Result<size_t> got = monitor_.readSome(piece, sizeof piece);
        if (!got) return got.error().within("cannot read QEMU's monitor");
        if (got.value() == 0) return host::failure("QEMU closed its monitor");
        monitorInput_.append(piece, got.value());
    }
}

host::Result<std::string> Qemu::execute(const std::string& command) {
    if (!monitorReady_) {
        // QEMU greets first, and takes commands once the client has answered with its
        // capabilities.
        const std::string greeting = TRY(readReply());
        if (greeting.compare(0, 7, "{\"QMP\":") != 0) return host::failure("QEMU's monitor did not greet");
        monitorReady_ = true;
        TRY(execute("{\"execute\": \"qmp_capabilities\"}"));
    }
    const std::string line = command + "\n";
    // Not SIGPIPE when QEMU has just gone: an error like any other.
    const host::Status sent = host::sendAll(monitor_.get(), line.data(), line.size());
    if (!sent) return sent.error().within("cannot write to QEMU's monitor");
    for (;;) {
        const std::string reply = TRY(readReply());
        if (reply.compare(0, 10, "{\"return\":") == 0) return reply;
        if (reply.compare(0, 9, "{\"error\":") == 0) return host::failure("QEMU: " + errorDescription(reply));
        // Anything else is an event (the guest reset, say), not the answer.
    }
}

host::Result<std::string> Qemu::readInto(const host::Descriptor& file, const std::string& command) {
    // Emptied first, so that nothing of an earlier, longer result can remain behind a shorter one
    // and the size read below is that of this command's output.
    if (::ftruncate(file.get(), 0) != 0) return host::systemFailure("cannot empty a memory file");
    TRY(execute(command));
    const struct stat status = TRY(file.status());
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    // Reads from position 0 explicitly, so the result does not depend on where the descriptor's
    // file position stands.
    TRY(file.readAllAt(bytes.data(), bytes.size(), 0));
    return bytes;
}

host::Result<uint64_t> Qemu::memoryBelowFourGigabytes() {
    const std::string summary = TRY(execute("{\"execute\": \"query-memory-size-summary\"}"));
    const std::string key = "\"base-memory\": ";
    const size_t at = summary.find(key);
    if (at == std::string::npos) return host::failure("QEMU did not say how much memory the PC has");
    const uint64_t all = std::strtoull(summary.c_str() + at + key.size(), nullptr, 10);
    // Of more than about 3 GB, QEMU maps a part above 4 GB to leave room for devices below. Its
    // memory tree names the part below ("0000000000000000-00000000bfffffff (prio 0, ram): alias
    // ram-below-4g @pc.ram ..."); without that line, the memory up to 4 GB counts.
    uint64_t below = std::min<uint64_t>(all, FourGigabytes);
    const host::Result<std::string> tree =
        execute("{\"execute\": \"human-monitor-command\", \"arguments\": {\"command-line\": \"info mtree\"}}");
    const size_t alias = tree ? tree->find(": alias ram-below-4g ") : std::string::npos;
    if (alias != std::string::npos) {
        // The lines are a JSON string: each begins after an escaped line feed.
        const size_t lineFeed = tree->rfind("\\n", alias);
        const size_t start = tree->find_first_not_of(' ', lineFeed == std::string::npos ? 0 : lineFeed + 2);
        unsigned long long first = 0, last = 0;
        if (std::sscanf(tree->c_str() + start, "%llx-%llx", &first, &last) == 2 && first == 0 && last < FourGigabytes)
            below = std::min<uint64_t>(below, last + 1);
    }
    return below;
}

host::Result<std::string> Qemu::picture() {
    // Also notices a QEMU that has just ended, which gives a plain message instead of a monitor
    // failure.
    if (!running()) return host::failure("QEMU has ended");
    return readInto(pictureFile_, "{\"execute\": \"screendump\", \"arguments\": {\"filename\": \"" +
                                      descriptorPath(pictureFile_.get()) + "\", \"format\": \"png\"}}");
}

host::Result<std::string> Qemu::memory(uint32_t address, uint32_t bytes) {
    if (!running()) return host::failure("QEMU has ended");
    // The numbers go out in decimal, as JSON has no hexadecimal: memory(0xB8000, 4000) sends val
    // 753664 and size 4000, which screenRows with 80 columns splits into 25 rows. The path holds
    // nothing that JSON would need escaped.
    return readInto(memoryFile_, "{\"execute\": \"pmemsave\", \"arguments\": {\"val\": " + number(address) +
                                     ", \"size\": " + number(bytes) + ", \"filename\": \"" +
                                     descriptorPath(memoryFile_.get()) + "\"}}");
}

}  // namespace pc
