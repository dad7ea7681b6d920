// QEMU as the PC that a diskette is started from: where its binary is, its command line, and the
// running process with its monitor. QEMU gets everything it touches as descriptors that it
// inherits (the diskette, COM1, its monitor, the files its pictures go to), so that no name from
// outside ever reaches its option syntax, where a comma, "fat:" or "json:" would change what a
// name means.
#pragma once

#include "host/descriptor.h"
#include "host/result.h"
#include "pc/diskette.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

enum class Display : uint8_t {
    Headless,  // no window; a PC that restarts ends QEMU
    Window,    // QEMU's own window, until the user closes it
};

// The environment variable that names another QEMU binary.
constexpr char QemuVariable[] = "MERVOK_QEMU";
// Debian's /usr/bin/qemu-system-i386 is a shell script in front of this binary; the binary
// itself, so that ending the process ends QEMU.
constexpr char SystemQemu[] = "/usr/libexec/qemu-system-i386";
constexpr char QemuPackage[] = "qemu-system-x86";

// The QEMU binary: `named` (MERVOK_QEMU's value) when it is set and not empty, looked up on
// `searchPath` (PATH's value) when it has no slash; else SystemQemu, else qemu-system-i386 on
// `searchPath`. The error says which package to install.
host::Result<std::string> findQemu(const char* named, const char* searchPath);

// Refuses the options among the user's `machineOptions` that would break this command's hold on
// QEMU, with the reason: QEMU leaving it behind, writing a named file, or losing the /dev/fd paths
// of what it inherits. QEMU takes each option with one dash or two.
host::Status checkMachineOptions(const std::vector<std::string>& machineOptions);

// The descriptors that QEMU inherits, by their numbers in QEMU's process.
struct InheritedDescriptors {
    int disketteReading = -1;
    int disketteWriting = -1;  // -1 unless the diskette is writable
    int monitor = -1;          // one end of a socket pair: the machine protocol (QMP)
    int serial = -1;           // COM1's bytes are written here
};

struct QemuLaunch {
    std::string program;
    Display display = Display::Headless;
    DisketteKind kind = DisketteKind::ImageFile;
    uint64_t imageOffset = 0;  // of the image in the file, and its size: a self-file's image
    uint64_t imageBytes = 0;
    InheritedDescriptors descriptors;
    std::vector<std::string> machineOptions;  // the user's, last, so that they make up the PC
};

// QEMU's whole argument vector, the program first.
std::vector<std::string> qemuArguments(const QemuLaunch& launch);

// A running QEMU, ended when the object goes.
class Qemu {
public:
    Qemu() = default;
    ~Qemu();
    Qemu(const Qemu&) = delete;
    Qemu& operator=(const Qemu&) = delete;

    // Starts `program` on `diskette` as drive A:, with `machineOptions` after the project's own.
    host::Status start(const std::string& program, const Diskette& diskette, Display display,
                       const std::vector<std::string>& machineOptions);

    // What COM1 sends, and what QEMU itself writes on its standard output and error; both end
    // when QEMU ends.
    int serial() const { return serial_.get(); }
    int messages() const { return messages_.get(); }

    bool running();
    // Waits until QEMU has ended and gives its wait status.
    int waitForEnd();
    // The wait status, once it has ended.
    int status() const { return status_; }
    // Asks QEMU to quit (it closes its files as after a normal end), and kills it when it does not
    // within a few seconds.
    void end();

    // The screen as a PNG picture, made by QEMU.
    host::Result<std::string> picture();
    // How much of the PC's memory lies below 4 GB, as QEMU itself says.
    host::Result<uint64_t> memoryBelowFourGigabytes();
    // `bytes` of the PC's memory from the physical `address`.
    host::Result<std::string> memory(uint32_t address, uint32_t bytes);

private:
    // Sends `command` and gives QEMU's answer, its line {"return": ...}.
    host::Result<std::string> execute(const std::string& command);
    host::Result<std::string> readReply();
    host::Result<std::string> readInto(const host::Descriptor& file, const std::string& command);

    pid_t process_ = -1;
    int status_ = 0;
    host::Descriptor serial_;
    host::Descriptor messages_;
    host::Descriptor monitor_;
    bool monitorReady_ = false;
    std::string monitorInput_;
    host::Descriptor pictureFile_;  // memory files that QEMU writes by /dev/fd/N
    host::Descriptor memoryFile_;
};

}  // namespace pc
