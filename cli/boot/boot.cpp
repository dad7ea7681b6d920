// mervok boot: what a diskette does when a PC starts from it. QEMU boots the diskette (an image,
// the diskette drive just written, or the image a self-file carries) and the diagnosis report
// that arrives on the PC's serial port COM1 is shown as it arrives.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "diagnose/memory/test_rate.h"
#include "diagnose/report/end_line.h"
#include "drive/in_use.h"
#include "host/output_file.h"
#include "host/report_text.h"
#include "pc/boot.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using host::quoted;

// The help text; the default bound's rate comes from the memory test's own constant.
std::string usageText() {
    return std::string() +
           "usage: mervok boot [OPTIONS] DISKETTE [-- QEMU_OPTIONS...]\n"
           "\n"
           "Starts a PC in QEMU from DISKETTE and shows the diagnosis report that arrives\n"
           "on the PC's serial port COM1 on standard output, as it arrives; the command's\n"
           "own lines go to standard error. The PC has no network card and boots from\n"
           "DISKETTE alone. Headless, QEMU is ended once the report's end line has\n"
           "arrived, after the time bound, as soon as the BIOS says that it cannot boot\n"
           "DISKETTE, or when, before the report begins, neither the screen nor COM1 has\n"
           "changed for " +
           std::to_string(pc::StillSeconds) +
           " seconds (a diskette that waits for a key); the PC's\n"
           "screen is shown when the report is not complete.\n"
           "\n"
           "  DISKETTE       a diskette image (368,640, 737,280 or 1,474,560 bytes), a block\n"
           "                 device that holds one (a USB floppy drive, /dev/fd0), or a\n"
           "                 self-file, whose carried image is booted where it lies. It is\n"
           "                 booted read-only: nothing the PC does is written to it.\n"
           "  -s, --seconds N\n"
           "                 the time bound for the whole report, headless (default " +
           std::to_string(pc::BaseSeconds) +
           ",\n"
           "                 and a second more for every " +
           std::to_string(memory::TestBytesPerSecond / 1'000'000) +
           " MB of the PC's memory below\n"
           "                 4 GB, which the memory test goes through)\n"
           "  --screenshot FILE.png\n"
           "                 the PC's screen as a PNG picture, when the report is complete\n"
           "                 and when it is not (then it shows why); the name must end in\n"
           "                 .png; it is checked before QEMU starts, and the file written\n"
           "                 whole or not at all\n"
           "  --screen       show the PC's text screen on standard error also after a\n"
           "                 complete report\n"
           "  --writable     let what the PC writes reach DISKETTE: an image file only; a\n"
           "                 block device and a self-file are always booted read-only\n"
           "  --display      open QEMU's window, without a time bound, and wait until it is\n"
           "                 closed (on a desktop; Debian's qemu-system-gui draws it)\n"
           "  -h, --help     show this text\n"
           "\n"
           "QEMU_OPTIONS make up the PC, for example -- -cpu 486 -m 4, or a second diskette\n"
           "drive: -- -drive if=floppy,index=1,format=raw,file=B.IMG. Refused: -daemonize\n"
           "(QEMU would outlive the command), -pidfile (it writes a named file), -runas\n"
           "and -chroot (QEMU would lose what it inherits). What the PC sends shows as\n"
           "code page 437; each control character other than CR, LF and TAB shows as its\n"
           "Unicode picture (ESC as \xE2\x90\x9B), never raw. A report that reaches 64 KiB\n"
           "without its end line is cut there.\n"
           "\n"
           "QEMU is /usr/libexec/qemu-system-i386 (behind Debian's /usr/bin wrapper), else\n"
           "qemu-system-i386 on the PATH; the environment variable MERVOK_QEMU names\n"
           "another (a name without a slash is looked up on the PATH, as a shell does).\n"
           "It comes with the Debian package qemu-system-x86.\n"
           "\n"
           "Exit status: 0 the whole report arrived (with --display: before the window was\n"
           "closed); 1 it did not within the time bound, was cut, the BIOS could not boot\n"
           "DISKETTE, the PC stood still, QEMU failed or ended first, or DISKETTE,\n"
           "FILE.png or QEMU was refused or not found; 2 bad command line; 130 stopped by\n"
           "Ctrl+C (QEMU ends with it).\n";
}

// Everything but a complete report: not in time, cut, not booted, stood still, QEMU failed or
// gone, or refused.
constexpr int ExitIncomplete = 1;
// The program on a diagnosis diskette whose report is awaited.
constexpr char DiagnosisProgram[] = "DIAGNOSE.COM";
// A day, 86,400 seconds; takeSeconds uses it both as the limit and in its message.
constexpr uint32_t LargestSeconds = 24 * 60 * 60;

host::Status takeSeconds(const std::string& text, std::optional<uint32_t>& seconds) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value < 1 ||
        value > LargestSeconds)
        return host::failure("--seconds needs a whole number of seconds from 1 to " + std::to_string(LargestSeconds) +
                             ", not " + quoted(text));
    seconds = static_cast<uint32_t>(value);
    return {};
}

// Whether the picture can be written to `path` at the end, asked before QEMU starts: a wrong name
// costs no boot.
host::Status checkScreenshot(const std::string& path, const pc::Diskette& diskette) {
    if (host::namesStandardOutput(path))
        return host::failure("the screenshot cannot go to standard output, which shows the report");
    // QEMU makes PNG pictures only: another name would hide what the file holds.
    const std::string extension = ".png";
    if (path.size() < extension.size() ||
        path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
        return host::failure("the screenshot " + quoted(path) +
                             " does not end in .png: the picture is a PNG, and its name says so");
    const host::Status writable = host::checkOutput(path, {diskette.identity});
    if (!writable) return writable.error().within("cannot write the screenshot " + quoted(path));
    return {};
}

// The file that the screenshot replaces must not be in use (a loop device, a mount, a process).
host::Status checkScreenshotNotInUse(const std::string& path, const pc::Diskette& diskette) {
    if (host::namesStandardOutput(path)) return {};
    return drive::checkOutputNotInUse(path, {{diskette.identity, "the diskette"}});
}

// Each of `lines` indented on standard error.
void showIndented(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // An empty line gets no indent, which would only be trailing blanks.
        if (line.empty()) std::fputc('\n', stderr);
        else std::fprintf(stderr, "  %s\n", line.c_str());
    }
}

// Splits QEMU's messages into lines fit for a terminal, dropping empty ones and a CR before the
// LF. "a\r\n\nb" gives "a" and "b": the first piece loses its CR, the second is empty, and the
// last needs no LF because the end of the text closes it.
std::vector<std::string> messageLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(host::printable(line));
        // After a last line without LF this lies one past the size, which is why the loop compares
        // with < and not with !=.
        start = end + 1;
    }
    return lines;
}

// Takes a status as waitpid gives it, not an exit code: 256 reads "exit status 1" and 9 reads
// "ended by signal 9". The signal is asked about first because WEXITSTATUS means something only
// for a process that exited.
std::string statusText(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Why the report is not complete, on standard error.
void explainEnding(const cli::Subcommand& command, const pc::BootOutcome& outcome, const std::string& name,
                   const pc::BootRequest& request, bool holdsDiagnosis) {
    const bool window = request.display == pc::Display::Window;
    switch (outcome.ending) {
    case pc::Ending::Complete: break;
    case pc::Ending::TimedOut:
        command.fail("no complete report from " + name + " within " + std::to_string(outcome.seconds) +
                         (outcome.seconds == 1 ? " second" : " seconds"),
                     ExitIncomplete);
        break;
    case pc::Ending::NotBooted:
        command.fail("the PC's BIOS cannot boot " + name + "; it says:", ExitIncomplete);
        showIndented(outcome.biosWords);
        break;
    case pc::Ending::StoodStill: {
        const std::string still =
            "neither the PC's screen nor COM1 has changed for " + std::to_string(pc::StillSeconds) + " seconds";
        if (!holdsDiagnosis)
            command.fail(name + " holds no " + DiagnosisProgram + ", so no report will come; " + still, ExitIncomplete);
        else command.fail(still + ", before the report from " + name + " was complete", ExitIncomplete);
        break;
    }
    case pc::Ending::Cut:
        command.fail("the report from " + name + " reached " + std::to_string(pc::LargestReportBytes / 1024) +
                         " KiB without its end line; it is cut there",
                     ExitIncomplete);
        break;
    case pc::Ending::QemuEnded:
        if (outcome.qemuStatus != 0) {
            const std::vector<std::string> said = messageLines(outcome.qemuMessages);
            command.fail("QEMU failed (" + statusText(outcome.qemuStatus) + ") before the report from " + name +
                             (said.empty() ? " was complete, and wrote no message" : " was complete; it wrote:"),
                         ExitIncomplete);
            showIndented(said);
        } else if (window) {
            command.fail("QEMU's window was closed before the report from " + name + " was complete", ExitIncomplete);
        } else {
            command.fail("QEMU ended before the report from " + name +
                             " was complete (the PC restarted or switched off)",
                         ExitIncomplete);
        }
        break;
    }
}

// Writes the screen's picture to `path`; false, with the reason on standard error, when it
// could not be made or written.
bool keepScreenshot(const cli::Subcommand& command, const std::string& path, const pc::BootOutcome& outcome,
                    const pc::Diskette& diskette) {
    if (!outcome.pictureError.empty()) {
        command.fail("the screenshot " + quoted(path) + " was not made: " + outcome.pictureError, ExitIncomplete);
        return false;
    }
    // The boot took its time: checked again right before the file is replaced.
    const host::Status free = checkScreenshotNotInUse(path, diskette);
    if (!free) {
        command.fail(free.error().message, ExitIncomplete);
        return false;
    }
    const host::Status written =
        host::writeOutput(path, {{reinterpret_cast<const uint8_t*>(outcome.picture.data()), outcome.picture.size()}},
                          {diskette.identity});
    if (!written) command.fail(written.error().message, ExitIncomplete);
    return written.ok();
}

// What QEMU needs is checked before it starts (a wrong name or a file in use costs no boot); then
// the boot, and how it ended.
cli::Outcome boot(const cli::Subcommand& command, pc::BootRequest& request, const std::string& disketteName,
                  const std::optional<std::string>& screenshot, bool writable) {
    // Without a desktop QEMU would offer its screen elsewhere (VNC), and nobody could close it.
    if (request.display == pc::Display::Window && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr)
        return host::failure("--display needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is set");
    request.picture = screenshot.has_value();
    TRY(pc::checkMachineOptions(request.machineOptions));

    request.qemu = TRY(pc::findQemu(std::getenv(pc::QemuVariable), std::getenv("PATH")));
    const pc::Diskette diskette =
        TRY(pc::openDiskette(disketteName, writable ? pc::DisketteAccess::Writable : pc::DisketteAccess::ReadOnly));
    if (screenshot) TRY(checkScreenshot(*screenshot, diskette));
    // What the PC writes reaches the image file: nothing else may use it. QEMU's own image lock
    // keeps out another QEMU or mervok that starts later.
    if (writable) TRY(drive::checkNotInUse(diskette.writing.get(), disketteName, drive::Access::Write, {}));
    if (screenshot) TRY(checkScreenshotNotInUse(*screenshot, diskette));

    const pc::BootSinks sinks = {
        [](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        },
        [](const std::string& remark) { std::fprintf(stderr, "mervok boot: %s\n", remark.c_str()); },
    };
    host::Result<pc::BootOutcome> booted = pc::boot(diskette, request, sinks);
    // QEMU has been started: its failure is no refusal ("nothing booted" would not be true).
    if (!booted) return command.fail(booted.error().message, cli::ExitRefused);

    const pc::BootOutcome& outcome = booted.value();
    const bool complete = outcome.ending == pc::Ending::Complete;
    if (!complete) {
        // A diskette that cannot be read is not called one without the program.
        bool holdsDiagnosis = true;
        if (outcome.ending == pc::Ending::StoodStill) {
            const host::Result<bool> holds = pc::holdsFile(diskette, DiagnosisProgram);
            holdsDiagnosis = !holds || holds.value();
        }
        explainEnding(command, outcome, quoted(disketteName), request, holdsDiagnosis);
    }
    // The BIOS's words are all that its screen says.
    const bool screenShown = outcome.ending != pc::Ending::NotBooted && (!complete || request.screenAlways);
    if (!outcome.screen.empty() && screenShown) {
        std::fprintf(stderr, "The screen shows:\n");
        showIndented(outcome.screen);
    }
    const bool pictureKept = !screenshot || keepScreenshot(command, *screenshot, outcome, diskette);
    return complete && pictureKept ? cli::ExitSuccess : ExitIncomplete;
}

}  // namespace

int bootCommand(int argc, char** argv) {
    static const std::string Usage = usageText();
    cli::Subcommand command("boot", Usage.c_str(), "; nothing booted");
    // QEMU's options follow the first "--", whatever they look like.
    int ours = argc;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--") == 0) {
            ours = index;
            break;
        }
    }
    pc::BootRequest request;
    request.endLine = report::EndLine;  // DIAGNOSE.COM's own last line
    request.machineOptions.assign(argv + std::min(ours + 1, argc), argv + argc);
    std::string disketteName;
    std::optional<std::string> screenshot;
    bool writable = false, display = false;
    command.option("seconds", 's', [&request](const std::string& text) { return takeSeconds(text, request.seconds); });
    command.option(screenshot, "screenshot");
    command.flag(request.screenAlways, "screen");
    command.flag(writable, "writable");
    command.flag(display, "display");
    command.operand(disketteName, "DISKETTE");
    std::vector<char*> ourArguments(argv, argv + ours);
    ourArguments.push_back(nullptr);
    if (!command.read(ours, ourArguments.data())) return command.exitStatus();
    request.display = display ? pc::Display::Window : pc::Display::Headless;
    return command.finish(boot(command, request, disketteName, screenshot, writable));
}
