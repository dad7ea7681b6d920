#include "cli/target_question.h"

#include "drive/drives.h"
#include "host/descriptor.h"
#include "host/report_text.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {

using host::quoted;

// A yes from the terminal: a line that begins with y or Y. Anything else, the end of the input
// included, is the default No.
bool answeredYes() {
    char answer[64];
    const host::Result<size_t> got = host::readSome(STDIN_FILENO, answer, sizeof answer);
    return got && *got > 0 && (answer[0] == 'y' || answer[0] == 'Y');
}

} // namespace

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
    if (contents.holdsSomething()) what += std::string(other.empty() ? "" : " and") + " holds " + contents.holdingsText();
    if (::isatty(STDIN_FILENO) != 1) return host::failure(what + "; " + yesDoes);
    std::fprintf(stderr, "mervok %s: %s. %s [y/N] ", command, what.c_str(), question);
    std::fflush(stderr);
    if (answeredYes()) return {};
    return host::failure(quoted(target.path()) + " keeps what it holds");
}

} // namespace cli
