#include "cli/target_question.h"

#include "drive/drives.h"
#include "host/descriptor.h"
#include "host/report_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace cli {

namespace {

using host::quoted;

// A yes typed on `terminal` after `question`: a line that begins with y or Y. Anything else, the
// end of the input (Ctrl+D) included, is the default No; after Ctrl+D, which the terminal does not
// echo as a line break, one is written so that what follows starts on a line of its own.
bool answeredYes(const host::Descriptor& terminal, const std::string& question) {
    if (!terminal.writeAll(question.data(), question.size())) return false;
    char answer[64];
    const host::Result<size_t> got = terminal.readSome(answer, sizeof answer);
    if (got && *got == 0) (void)terminal.writeAll("\n", 1);
    return got && *got > 0 && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace

std::string notADisketteDrive(const drive::Target& target) {
    if (!target.isBlockDevice()) return "";
    const host::Result<struct stat> status = target.descriptor().status();
    if (!status) return "";
    const std::optional<drive::DriveEntry> entry = drive::driveOf(status->st_rdev);
    if (entry && entry->isDisketteDrive()) return "";
    return entry ? "a " + entry->kindText() : std::string("a block device that is not a diskette drive");
}

host::Status confirmTarget(const char* command, const char* question, const char* yesDoes, const drive::Target& target,
                           const drive::Contents& contents, bool yes) {
    const std::string other = notADisketteDrive(target);
    if (yes || (!contents.holdsSomething() && other.empty())) return {};
    std::string what = quoted(target.path());
    if (!other.empty()) what += " is " + other;
    if (contents.holdsSomething())
        what += std::string(other.empty() ? "" : " and") + " holds " + contents.holdingsText();
    // Asked on the terminal itself (/dev/tty, so that a redirected standard error does not hide
    // the question) when the input is a terminal; --yes otherwise or without a controlling terminal.
    const host::Error refusal = host::failure(what + "; " + yesDoes);
    if (::isatty(STDIN_FILENO) != 1) return refusal;
    const host::Result<host::Descriptor> terminal = host::Descriptor::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (!terminal) return refusal;
    if (answeredYes(*terminal, std::string("mervok ") + command + ": " + what + ". " + question + " [y/N] ")) return {};
    return host::failure(quoted(target.path()) + " keeps what it holds");
}

}  // namespace cli
