// mervok write: the Linux counterpart of what MERVOK.EXE does under DOS. The image that a
// self-file carries (or a raw image) goes onto a diskette drive or an image file, after the same
// diskette check, in the same chunks, and is read back and compared.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "drive/contents.h"
#include "drive/interruption.h"
#include "drive/progress.h"
#include "drive/target.h"
#include "drive/transfer.h"
#include "host/descriptor.h"
#include "host/digest.h"
#include "host/report_text.h"
#include "selffile/disk_check.h"
#include "selffile/disk_format.h"
#include "selffile/source_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

using format::DiskFormat;
using host::groupedNumber;
using host::printable;
using host::quoted;
using selffile::formatName;

const char Usage[] =
    "usage: mervok write [--force] [--yes] [SOURCE] TARGET\n"
    "\n"
    "Writes a diskette image onto TARGET as MERVOK.EXE writes it onto a diskette under\n"
    "DOS: in chunks of 18 sectors, each on the diskette before the next, then read\n"
    "back past the page cache and compared sector by sector.\n"
    "\n"
    "  SOURCE         a self-file (its carried image, if the DOS program accepts the\n"
    "                 file) or a raw image of 368,640, 737,280 or 1,474,560 bytes;\n"
    "                 without it, the diagnosis self-file of TARGET's format that\n"
    "                 comes with mervok (360 KB, 720 KB or 1.44 MB, by TARGET's size)\n"
    "  TARGET         a block device of exactly the image's size (a USB floppy drive\n"
    "                 such as /dev/sdX, /dev/fd0) or an existing image file, written\n"
    "                 in place\n"
    "  -f, --force    write even when TARGET is not yet a formatted diskette of the\n"
    "                 image's format (a new diskette, an emulator's blank slot)\n"
    "  -y, --yes      write over a TARGET that holds files or another file system\n"
    "                 without asking\n"
    "  -h, --help     show this text\n"
    "\n"
    "TARGET is refused, and nothing written, when it is SOURCE itself (also behind a\n"
    "loop device), is in use (anything that reaches its bytes through partitions,\n"
    "loop devices and overlays: a mount in any mount namespace, swap, a loop\n"
    "device, device-mapper or md, another process that writes it, an image lock),\n"
    "is neither a block device nor a regular file, cannot be written (a\n"
    "write-protected diskette) or is not exactly the image's size; --force does not\n"
    "change that; it is checked again after the question below. Without --force it\n"
    "must also pass the DOS program's diskette check: the bytes per sector, sectors\n"
    "per cluster and total clusters that its boot sector gives must be those of the\n"
    "image's format.\n"
    "A TARGET that holds files (or another file system) is named with what it holds;\n"
    "on a terminal you are asked whether to write over it, otherwise it is refused\n"
    "unless --yes is given. On a terminal a progress bar shows on standard error;\n"
    "Ctrl+C stops after the chunk in progress.\n"
    "\n"
    "Exit status: 0 written and verified, 1 refused before any write, 2 bad command\n"
    "line, 3 a write (or the flush, or the read-back) failed, 4 the read-back\n"
    "differs, 130 stopped by Ctrl+C.\n";

constexpr int ExitWriteFailed = 3;
constexpr int ExitReadBackDiffers = 4;

// A refusal to open the target, with what to do where the target does not exist.
std::string openRefusal(const host::Error& error, const std::string& targetPath, const std::string& sourcePath) {
    if (error.systemError != ENOENT) return error.message;
    if (targetPath.compare(0, 5, "/dev/") == 0) return error.message + ": this machine has no such drive";
    return error.message + "; mervok write writes an existing image file in place, and 'mervok extract " +
           (sourcePath.empty() ? std::string("SELF-FILE") : printable(sourcePath)) + " -o " + printable(targetPath) +
           "' makes one";
}

// The DOS program's diskette check on the target: an error when it would not write to it.
host::Status checkDisk(const drive::Target& target, const DiskFormat& format, const drive::Contents& contents) {
    const fat::BootSector boot = TRY(target.readBootSector());
    const std::vector<std::string> mismatches = selffile::diskCheckMismatches(boot, format);
    if (mismatches.empty()) return {};
    const std::string name = quoted(target.path());
    std::string details;
    for (size_t index = 0; index < mismatches.size(); ++index) {
        details += (index == 0 ? "" : "; ") + mismatches[index];
    }
    if (!contents.fat && !contents.fileSystemText().empty()) {
        return host::failure(name + " holds " + contents.fileSystemText() + ", not a formatted " + formatName(format) +
                             " diskette (--force writes over it all the same)");
    }
    if (!fat::describedLayout(boot)) {
        return host::failure(name + " is not a formatted " + formatName(format) + " diskette: " + details +
                             " (--force writes onto an unformatted one)");
    }
    return host::failure(name + " is formatted with another layout than a " + formatName(format) + " diskette: " +
                         details + " (--force writes over it all the same)");
}

// A yes from the terminal: a line that begins with y or Y. Anything else, the end of the input
// included, is the default No.
bool answeredYes() {
    char answer[64];
    const host::Result<size_t> got = host::readSome(STDIN_FILENO, answer, sizeof answer);
    return got && *got > 0 && (answer[0] == 'y' || answer[0] == 'Y');
}

// A target that holds something is written over only when the user says so: asked on a terminal,
// --yes otherwise. Gives the refusal, or success.
host::Status confirmOverwrite(const drive::Target& target, const drive::Contents& contents, bool yes) {
    if (yes || !contents.holdsSomething()) return {};
    const std::string holds = quoted(target.path()) + " holds " + contents.holdingsText();
    if (::isatty(STDIN_FILENO) != 1) return host::failure(holds + "; --yes writes over it");
    std::fprintf(stderr, "mervok write: %s. Write over it? [y/N] ", holds.c_str());
    std::fflush(stderr);
    if (answeredYes()) return {};
    return host::failure(quoted(target.path()) + " keeps what it holds");
}

std::string chunksText(uint32_t done, uint32_t count) {
    return std::to_string(done) + " of " + std::to_string(count) + " chunks";
}

std::string sectorsText(uint32_t chunks) { return groupedNumber(uint64_t{chunks} * format::ChunkSectors); }

int reportWriteFailure(const cli::Subcommand& command, const drive::TransferResult& outcome,
                       const DiskFormat& format) {
    const std::string chunks = chunksText(outcome.chunksDone, format.chunkCount);
    if (outcome.end == drive::TransferEnd::Interrupted && outcome.chunksDone == format.chunkCount) {
        return command.fail("stopped by Ctrl+C after " + chunks + ", before reading back: the target holds the "
                            "whole image, not verified ('mervok verify' compares it)",
                            cli::ExitInterrupted);
    }
    if (outcome.end == drive::TransferEnd::Interrupted) {
        return command.fail("stopped by Ctrl+C after " + chunks + " while writing: the target holds the " +
                                "image's first " + sectorsText(outcome.chunksDone) + " of " +
                                groupedNumber(format.sectorCount) + " sectors and its former contents after them",
                            cli::ExitInterrupted);
    }
    return command.fail(outcome.error + "; " + chunks + " written, the target is incomplete", ExitWriteFailed);
}

std::string phaseTime(const char* phase, const drive::TransferResult& outcome, uint32_t imageBytes) {
    char text[96];
    std::snprintf(text, sizeof text, "%s in %.1f s", phase, outcome.seconds);
    std::string result = text;
    if (outcome.seconds > 0) {
        const std::string rate = drive::rateText(imageBytes / outcome.seconds);
        result += " (" + rate.substr(rate.find_first_not_of(' ')) + ")";
    }
    return result;
}

int reportReadBack(const cli::Subcommand& command, const drive::Comparison& comparison,
                   const drive::TransferResult& written, const selffile::SourceImage& source,
                   const std::string& targetPath) {
    const DiskFormat& format = *source.format;
    if (comparison.read.end == drive::TransferEnd::Interrupted) {
        return command.fail("stopped by Ctrl+C after reading back " +
                                chunksText(comparison.read.chunksDone, format.chunkCount) + "; all " +
                                std::to_string(format.chunkCount) +
                                " chunks were written: the target holds the whole image, not verified "
                                "('mervok verify' compares it)",
                            cli::ExitInterrupted);
    }
    if (comparison.read.end == drive::TransferEnd::Failed) {
        return command.fail(comparison.read.error + "; written but not verified", ExitWriteFailed);
    }
    if (!comparison.differing.empty()) {
        return command.fail(quoted(targetPath) + " reads back different in " +
                                groupedNumber(comparison.differing.size()) + " of " +
                                groupedNumber(format.sectorCount) + " sectors: " +
                                drive::sectorListText(comparison.differing),
                            ExitReadBackDiffers);
    }
    std::printf("%s: %s image written in %u chunks of %u sectors and verified: all %s sectors "
                "read back equal, %s; %s, %s\n%s",
                printable(targetPath).c_str(), formatName(format), unsigned{format.chunkCount},
                unsigned{format::ChunkSectors},
                groupedNumber(format.sectorCount).c_str(), drive::routeText(comparison.route),
                phaseTime("written", written, format.imageBytes).c_str(),
                phaseTime("read back", comparison.read, format.imageBytes).c_str(),
                host::digestLines(source.bytes.data(), source.bytes.size()).c_str());
    return cli::ExitSuccess;
}

} // namespace

int writeCommand(int argc, char** argv) {
    cli::Subcommand command("write", Usage, "; nothing written");
    bool force = false;
    bool yes = false;
    std::string first, second;
    command.flag(force, "force", 'f');
    command.flag(yes, "yes", 'y');
    command.operand(first, "TARGET");
    command.optionalOperand(second, "TARGET");
    if (!command.read(argc, argv)) return command.exitStatus();
    const bool sourceGiven = !second.empty();
    const std::string targetPath = sourceGiven ? second : first;

    const host::Result<drive::Target> target = drive::Target::open(targetPath, drive::Access::Write);
    if (!target) return command.refuse(openRefusal(target.error(), targetPath, sourceGiven ? first : ""));
    const host::Result<drive::TargetSource> found = drive::sourceFor(*target, sourceGiven ? first : "");
    if (!found) return command.refuse(found.error().message);
    const selffile::SourceImage& source = found->image;
    if (found->chosen) {
        std::printf("%s\n", drive::chosenSourceLine(*found, *target).c_str());
        std::fflush(stdout);
    }
    const host::Status fits = target->fits(source);
    if (!fits) return command.refuse(fits.error().message);
    const host::Result<drive::Contents> contents = target->contents();
    if (!contents) return command.refuse(contents.error().within("cannot read " + quoted(targetPath)).message);
    if (!force) {
        const host::Status checked = checkDisk(*target, *source.format, *contents);
        if (!checked) return command.refuse(checked.error().message);
    }
    const host::Status confirmed = confirmOverwrite(*target, *contents, yes);
    if (!confirmed) return command.refuse(confirmed.error().message);
    if (!yes && contents->holdsSomething()) {
        // The answer took the user's time: what began to use the target meanwhile refuses it still.
        const host::Status still = target->fits(source);
        if (!still) return command.refuse(still.error().message);
    }

    const drive::InterruptionGuard guard;
    const drive::TransferResult written = drive::writeImage(*target, *source.format, source.bytes);
    if (written.end != drive::TransferEnd::Complete) {
        return reportWriteFailure(command, written, *source.format);
    }
    return reportReadBack(command, drive::compareWithTarget(*target, source, "reading back"), written, source,
                          targetPath);
}
