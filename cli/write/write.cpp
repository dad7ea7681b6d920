// mervok write: the Linux counterpart of what MERVOK.EXE does under DOS. The image that a
// self-file carries (or a raw image) goes onto a diskette drive or an image file, after the same
// diskette check, in the same chunks, and is read back and compared.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "cli/diskette_format.h"
#include "cli/source_device.h"
#include "cli/target_question.h"
#include "drive/blank_diskette.h"
#include "drive/contents.h"
#include "drive/drives.h"
#include "drive/floppy.h"
#include "drive/in_use.h"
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

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

using format::DiskFormat;
using host::groupedNumber;
using host::printable;
using host::quoted;
using selffile::formatName;

// The whole --help text, given to Subcommand in writeCommand. Its list of exit statuses repeats by
// hand what the report functions below return, and the chunk size of 18 sectors is typed in too,
// so a change to either has to be made in both places.
const char Usage[] = "usage: mervok write [--force] [--yes] [--format] [SOURCE] TARGET\n"
                     "\n"
                     "Writes a diskette image onto TARGET as MERVOK.EXE writes it onto a diskette\n"
                     "under DOS: in chunks of 18 sectors, each on the diskette before the next, then\n"
                     "read back past the page cache and compared sector by sector.\n"
                     "\n"
                     "  SOURCE         a self-file (its carried image, if the DOS program accepts the\n"
                     "                 file), a raw image of 368,640, 737,280 or 1,474,560 bytes, or a\n"
                     "                 diskette drive (read whole first); without it, the diagnosis\n"
                     "                 self-file of TARGET's format that comes with mervok (360 KB,\n"
                     "                 720 KB or 1.44 MB, by TARGET's size)\n"
                     "  TARGET         a block device of exactly the image's size (a USB floppy drive\n"
                     "                 such as /dev/sdX, /dev/fd0) or an existing image file, written\n"
                     "                 in place\n"
                     "  -f, --force    write even when TARGET is not yet a formatted diskette of the\n"
                     "                 image's format (a new diskette, an emulator's blank slot)\n"
                     "  --format       low-level format TARGET first, as 'mervok format' does (a\n"
                     "                 drive on the floppy controller only)\n"
                     "  -y, --yes      write over a TARGET that holds files or another file system,\n"
                     "                 or that is no diskette drive (a loop device, a disk of a\n"
                     "                 diskette's size), without asking\n"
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
                     "A TARGET that holds files (or another file system), and a block device that is\n"
                     "no diskette drive, is named; on a terminal you are asked whether to write over\n"
                     "it, otherwise it is refused unless --yes is given. The first line names a drive\n"
                     "and what it holds. On a terminal a progress bar shows on standard error;\n"
                     "Ctrl+C, SIGTERM or SIGHUP stops after the chunk in progress.\n"
                     "\n"
                     "A chunk that cannot be written is tried once more, then sector by sector; the\n"
                     "write then stops and names the bad sectors (\"sector 100 (cylinder 2, head 1,\n"
                     "sector 11)\"). The read-back reads a failing chunk sector by sector and lists\n"
                     "unreadable and differing sectors apart, each list complete.\n"
                     "\n"
                     "Exit status: 0 written and verified, 1 refused before any write, 2 bad command\n"
                     "line, 3 a write, the flush or the format failed, or sectors do not read back\n"
                     "(also when others differ), 4 the read-back differs, 130 stopped by Ctrl+C,\n"
                     "143 by SIGTERM, 129 by SIGHUP.\n";

// Covers more than a failed write: reportReadBack also gives it when the read-back fails or leaves
// sectors unreadable. It has the same value as cli::ExitUnreadable, which finish() uses for a
// source diskette with unreadable sectors.
constexpr int ExitWriteFailed = 3;
constexpr int ExitReadBackDiffers = 4;

// A refusal to open the target, with what to do where the target does not exist.
std::string openRefusal(const host::Error& error, const std::string& targetPath, const std::string& sourcePath) {
    // Advice is added for a missing target alone; any other error keeps its own message.
    if (error.systemError != ENOENT) return error.message;
    // A path shorter than five characters compares unequal, so it needs no length test. A missing
    // device gets no hint about 'mervok extract', since an image file made at that path would not
    // be a drive.
    if (targetPath.compare(0, 5, "/dev/") == 0) return error.message + ": this machine has no such drive";
    // With source `a.exe` and target `b.img` the hint reads 'mervok extract a.exe -o b.img';
    // without a source the word SELF-FILE takes its place.
    return error.message + "; mervok write writes an existing image file in place, and 'mervok extract " +
           (sourcePath.empty() ? std::string("SELF-FILE") : printable(sourcePath)) + " -o " + printable(targetPath) +
           "' makes one";
}

// The DOS program's diskette check on the target: an error when it would not write to it.
host::Status checkDisk(const drive::Target& target, const DiskFormat& format, const drive::Contents& contents) {
    // A boot sector that cannot be read refuses the target too, through TRY. After that an empty
    // list of mismatches is the one way to pass, and the rest of the function picks the wording
    // that fits what was found.
    const fat::BootSector boot = TRY(target.readBootSector());
    const std::vector<std::string> mismatches = selffile::diskCheckMismatches(boot, format);
    if (mismatches.empty()) return {};
    const std::string name = quoted(target.path());
    std::string details;
    // Joins the mismatches into one line, with "; " before every entry but the first.
    for (size_t index = 0; index < mismatches.size(); ++index) {
        details += (index == 0 ? "" : "; ") + mismatches[index];
    }
    // Tested first of the three refusals: with another file system on the target, the mismatched
    // boot sector values would say little, so the file system is named and `details` is left out.
    if (!contents.fat && !contents.fileSystemText().empty()) {
        return host::failure(name + " holds " + contents.fileSystemText() + ", not a formatted " + formatName(format) +
                             " diskette (--force writes over it all the same)");
    }
    // The boot sector describes no layout, so the diskette counts as unformatted; this is the
    // refusal that also suggests 'mervok format'. A boot sector that does describe a layout, but
    // another one, falls through to the last message.
    if (!fat::describedLayout(boot)) {
        return host::failure(name + " is not a formatted " + formatName(format) + " diskette: " + details +
                             " ('mervok format " + printable(target.path()) +
                             "' formats it; --force writes onto "
                             "an unformatted one)");
    }
    return host::failure(name + " is formatted with another layout than a " + formatName(format) +
                         " diskette: " + details + " (--force writes over it all the same)");
}

std::string chunksText(uint32_t done, uint32_t count) {
    return std::to_string(done) + " of " + std::to_string(count) + " chunks";
}

// Chunks turned into sectors: 5 chunks of 18 give 90. The count is widened before the
// multiplication, so the product is formed in 64 bits.
std::string sectorsText(uint32_t chunks) { return groupedNumber(uint64_t{chunks} * format::ChunkSectors); }

// Called when writeImage ended in any way but Complete. The order of the cases matters: a stop by
// a signal is reported as such, with the signal's exit status, even if bad sectors were recorded,
// and the last line takes the failures that name no sector. Each message says how much of the
// image the target now holds, because it has been written to.
int reportWriteFailure(const cli::Subcommand& command, const drive::TransferResult& outcome, const DiskFormat& format,
                       const std::string& targetPath) {
    const std::string chunks = chunksText(outcome.chunksDone, format.chunkCount);
    const std::string stopped = "stopped by " + drive::InterruptionGuard::signalText();
    // The signal came after the last chunk but before the read-back. The image is complete on the
    // target, so the message points to 'mervok verify' instead of speaking of former contents.
    if (outcome.end == drive::TransferEnd::Interrupted && outcome.chunksDone == format.chunkCount) {
        return command.fail(stopped + " after " + chunks +
                                ", before reading back: the target holds the "
                                "whole image, not verified ('mervok verify' compares it)",
                            drive::InterruptionGuard::exitStatus());
    }
    if (outcome.end == drive::TransferEnd::Interrupted) {
        // chunksDone counts finished chunks from the start of the image: stopped after 5 of 80
        // chunks, the message says the first 90 of 1440 sectors.
        return command.fail(stopped + " after " + chunks + " while writing: the target holds the " + "image's first " +
                                sectorsText(outcome.chunksDone) + " of " + groupedNumber(format.sectorCount) +
                                " sectors and its former contents after them",
                            drive::InterruptionGuard::exitStatus());
    }
    // With 5 chunks done, sectors 0 to 89 are written and the failing chunk is the sixth, sectors
    // 90 to 107. Hence chunksDone + 1, as the message counts chunks from 1 while sectors count
    // from 0.
    if (!outcome.badSectors.empty()) {
        // The sectors of the failing chunk before its first bad one were written one by one too.
        return command.fail(
            "cannot write " + drive::sectorListText(format, outcome.badSectors) + " of " + quoted(targetPath) +
                ": the diskette has bad sectors; the target holds the image's first " +
                sectorsText(outcome.chunksDone) + " of " + groupedNumber(format.sectorCount) + " sectors (" + chunks +
                "), then within chunk " + std::to_string(outcome.chunksDone + 1) +
                " what could be written, and its former contents after it. This diskette "
                "cannot become a working diagnosis diskette: use another one, or 'mervok "
                "format' it first",
            ExitWriteFailed);
    }
    return command.fail(outcome.error + "; " + chunks + " written, the target is incomplete", ExitWriteFailed);
}

// Gives "written in 60.0 s" with the rate in parentheses after it. For an image of 1,474,560 bytes
// in 60 seconds, rateText gets 24,576 bytes per second.
std::string phaseTime(const char* phase, const drive::TransferResult& outcome, uint32_t imageBytes) {
    char text[96];
    std::snprintf(text, sizeof text, "%s in %.1f s", phase, outcome.seconds);
    std::string result = text;
    // A phase too short to be measured has 0 seconds; it gets no rate, which avoids the division
    // by zero.
    if (outcome.seconds > 0) {
        const std::string rate = drive::rateText(imageBytes / outcome.seconds);
        // Leading blanks of the rate are cut off, as they would leave a gap after the parenthesis.
        result += " (" + rate.substr(rate.find_first_not_of(' ')) + ")";
    }
    return result;
}

// Runs after a complete write, so every message here can say or imply that the whole image went
// onto the target. What is left open is whether it reads back: stopped, failed, read with bad or
// differing sectors, or equal.
int reportReadBack(const cli::Subcommand& command, const drive::Comparison& comparison,
                   const drive::TransferResult& written, const selffile::SourceImage& source,
                   const drive::Target& target) {
    const std::string& targetPath = target.path();
    // The variable has the same name as the namespace `format`. `format::ChunkSectors` further
    // down still works, because the lookup of a name before `::` passes over variables.
    const DiskFormat& format = *source.format;
    if (comparison.read.end == drive::TransferEnd::Interrupted) {
        return command.fail("stopped by " + drive::InterruptionGuard::signalText() + " after reading back " +
                                chunksText(comparison.read.chunksDone, format.chunkCount) + "; all " +
                                std::to_string(format.chunkCount) +
                                " chunks were written: the target holds the whole image, not verified "
                                "('mervok verify' compares it)",
                            drive::InterruptionGuard::exitStatus());
    }
    // The read-back as a whole failed, so its sector lists are not reported. The write itself was
    // complete, which the message keeps apart from the missing verification.
    if (comparison.read.end == drive::TransferEnd::Failed) {
        return command.fail(comparison.read.error + "; written but not verified", ExitWriteFailed);
    }
    if (!comparison.read.badSectors.empty() || !comparison.differing.empty()) {
        std::string problems;
        if (!comparison.read.badSectors.empty()) {
            problems = "cannot read back " + drive::sectorListText(format, comparison.read.badSectors) + " of " +
                       quoted(targetPath) + " (" + groupedNumber(comparison.read.badSectors.size()) + " of " +
                       groupedNumber(format.sectorCount) + " sectors unreadable)";
        }
        // The sentence depends on what stands before it: alone it starts with the quoted path,
        // after unreadable sectors it goes on with "; it reads back different in". Both kinds of
        // fault thus fit on the one line that fail() prints.
        if (!comparison.differing.empty()) {
            problems += std::string(problems.empty() ? quoted(targetPath) : "; it") + " reads back different in " +
                        groupedNumber(comparison.differing.size()) + " of " + groupedNumber(format.sectorCount) +
                        " sectors: " + drive::sectorListText(format, comparison.differing);
        }
        // An unreadable sector is the worse fault: exit 3 wins over 4.
        return command.fail(problems, comparison.read.badSectors.empty() ? ExitReadBackDiffers : ExitWriteFailed);
    }
    // The hashes are taken from the source's bytes; as every sector read back equal, they hold for
    // the target as well. The braces in unsigned{...} give printf the type that %u expects and let
    // the compiler reject a value type that would be narrowed.
    std::printf("%s: %s image written in %u chunks of %u sectors and verified: all %s sectors "
                "read back equal, %s; %s, %s\n%s",
                printable(targetPath).c_str(), formatName(format), unsigned{format.chunkCount},
                unsigned{format::ChunkSectors}, groupedNumber(format.sectorCount).c_str(),
                drive::routeText(comparison.route, target), phaseTime("written", written, format.imageBytes).c_str(),
                phaseTime("read back", comparison.read, format.imageBytes).c_str(),
                host::digestLines(source.bytes.data(), source.bytes.size()).c_str());
    return cli::ExitSuccess;
}

// A diskette drive as SOURCE: read whole before anything is written. The same device as TARGET
// is refused with the two commands that copy a diskette with one drive.
host::Result<drive::TargetSource> driveSource(const std::string& path, const drive::Target& target) {
    struct stat source;
    const struct stat written = TRY(target.descriptor().status());
    // Compares device numbers, not paths, and stat() follows symbolic links, so two names of one
    // drive are recognised. `source` is filled in only if stat() succeeds, which is why that test
    // comes first. If it fails, the function goes on to readDiskDevice.
    if (::stat(path.c_str(), &source) == 0 && target.isBlockDevice() && source.st_rdev == written.st_rdev) {
        return host::failure(quoted(path) +
                             " is both SOURCE and TARGET; with one drive, read the diskette first "
                             "('mervok extract " +
                             printable(path) +
                             " -o copy.img'), then put in the other one "
                             "and write it ('mervok write copy.img " +
                             printable(target.path()) + "')");
    }
    cli::DeviceImage device = TRY(cli::readDiskDevice(path));
    // A single unreadable sector refuses the copy, before the target is touched. UnreadableSectors
    // as the systemError makes the command end with status 3 instead of the usual 1 for a refusal.
    if (!device.unreadable.empty()) {
        return host::Error{device.unreadableText() + "; a copy would carry zeros there ('mervok extract " +
                               printable(path) + " -o IMAGE' rescues the rest)",
                           cli::UnreadableSectors};
    }
    // `chosen` is not set here, unlike in formatSource: the user named this source, so write()
    // prints no line about a chosen self-file.
    drive::TargetSource found;
    found.path = path;
    found.image.format = device.format;
    found.image.bytes = std::move(device.bytes);
    // The identity travels with the image because checkFree in write() hands it to checkNotInUse
    // as that of the source file.
    found.image.identity = device.identity;
    found.image.raw = true;
    return found;
}

// Without SOURCE, --format takes the diagnosis diskette of the format it gives the diskette (the
// diskette's own size, else the drive's), since a new diskette has no size yet.
host::Result<drive::TargetSource> formatSource(const drive::Target& target) {
    // The null format leaves the choice to planFormat. This plan serves just to find the
    // self-file; write() makes the plan it carries out later, with the format of the loaded image.
    const cli::FormatPlan plan = TRY(cli::planFormat(target, nullptr));
    drive::TargetSource found;
    found.chosen = true;
    found.path = TRY(drive::diagnosisSelfFile(*plan.format));
    // An empty path means that no self-file was found, which is apart from the errors that TRY
    // passes on; the user is asked to name a SOURCE.
    if (found.path.empty()) {
        return host::failure(std::string("the diagnosis self-file of the ") + formatName(*plan.format) +
                             " format is not beside this program (in ../dos/ or ../share/mervok/); give SOURCE");
    }
    found.image = TRY(selffile::loadSourceImage(found.path, selffile::SourceKinds::SelfFileOrRawImage));
    return found;
}

// What the command line asks of `mervok write`.
struct Request {
    std::string sourcePath;  // empty: the self-file of the target's format that comes with mervok
    std::string targetPath;
    // Skips checkDisk and nothing else: the size and in-use checks and the question in
    // confirmTarget still apply.
    bool force = false;
    // Answers confirmTarget in advance; with no wait for an answer, write() also leaves out its
    // second in-use check.
    bool yes = false;
    bool formatFirst = false;  // --format: a low-level format before the write
};

// The target opened for writing; with --format, a floppy drive whose diskette the driver cannot
// read (a new one) opens too.
host::Result<cli::FormatTarget> openTarget(const Request& request) {
    // Both ways of opening pass their error through openRefusal, so a missing target gets the same
    // advice with and without --format.
    if (request.formatFirst) {
        host::Result<cli::FormatTarget> opened = cli::openForFormat(request.targetPath);
        if (!opened) return host::failure(openRefusal(opened.error(), request.targetPath, request.sourcePath));
        return opened;
    }
    host::Result<drive::Target> plain = drive::Target::open(request.targetPath, drive::Access::Write);
    if (!plain) return host::failure(openRefusal(plain.error(), request.targetPath, request.sourcePath));
    return cli::FormatTarget{std::move(plain).value(), false};
}

// The order keeps the refusal note true. An error passed on by TRY or host::failure ends in
// finish() with "; nothing written", so whatever can refuse this way comes before formatDevice and
// writeImage. From there on, results are exit statuses, and failures are reported through
// command.fail, which adds no such note. A new check that returns an error belongs above the
// guard.
cli::Outcome write(const cli::Subcommand& command, const Request& request) {
    const cli::FormatTarget opened = TRY(openTarget(request));
    const drive::Target& target = opened.target;
    if (target.isBlockDevice()) {
        std::printf("%s\n", cli::formatTargetLine(opened).c_str());
        // Flushed at once, since reading a source diskette may follow and take a while; the user
        // sees which drive was meant before that.
        std::fflush(stdout);
    }
    if (request.formatFirst) {
        const host::Result<struct stat> status = target.descriptor().status();
        // The device number is looked at last, because it exists only if the status was read. An
        // image file, a failed status and a drive on another controller are refused alike, before
        // any source is loaded.
        if (!target.isBlockDevice() || !status || !drive::onFloppyController(status->st_rdev)) {
            return host::failure(quoted(request.targetPath) +
                                 " is no drive on the floppy controller, which alone "
                                 "--format low-level formats; 'mervok format " +
                                 printable(request.targetPath) + "' writes the file system only");
        }
    }
    const bool sourceGiven = !request.sourcePath.empty();
    // Three ways to a source. A SOURCE that is a block device is read whole, with or without
    // --format. With --format and no SOURCE, the planned format picks the self-file. Everything
    // else goes to sourceFor: a named file, or no SOURCE, where the target's size decides.
    host::Result<drive::TargetSource> looked =
        sourceGiven && cli::namesBlockDevice(request.sourcePath) ? driveSource(request.sourcePath, target)
        : request.formatFirst && !sourceGiven                    ? formatSource(target)
                                                                 : drive::sourceFor(target, request.sourcePath);
    // `source`, and the checkFree lambda that captures it by reference, point into `found`, which
    // therefore has to stay alive and unchanged until the read-back is reported.
    const drive::TargetSource found = TRY(std::move(looked));
    const selffile::SourceImage& source = found.image;
    if (found.chosen && request.formatFirst) {
        std::printf("Source: the %s diagnosis diskette %s, of the format that %s gets\n", formatName(*source.format),
                    quoted(found.path).c_str(), quoted(request.targetPath).c_str());
    } else if (found.chosen) {
        std::printf("%s\n", drive::chosenSourceLine(found, target).c_str());
    }
    std::fflush(stdout);
    // Nothing else may use the target: for a write, fits() says it with the size; a diskette
    // that is formatted first has no size to fit yet.
    const auto checkFree = [&]() -> host::Status {
        if (!request.formatFirst) return target.fits(source);
        return drive::checkNotInUse(target.descriptor().get(), request.targetPath, drive::Access::Write,
                                    {{source.identity, "the source file"}});
    };
    // First of two calls. This one refuses a target in use before its contents are read and before
    // the user is bothered with a question.
    TRY(checkFree());
    // Stays empty without --format; further down, whether it holds a plan decides if the diskette
    // is formatted before the write.
    std::optional<cli::FormatPlan> plan;
    if (request.formatFirst) {
        plan = TRY(cli::planFormat(target, source.format));
        // What opening found out about the diskette is handed on to formatDevice through the plan.
        plan->unread = opened.unread;
    }
    const host::Result<drive::Contents> contents = target.contents();
    // Contents that cannot be read refuse a plain write, even with --force, since nobody could be
    // told what would be lost. With --format the failure is accepted, because a new diskette may
    // not be readable yet.
    if (!contents && !request.formatFirst) return contents.error().within("cannot read " + quoted(request.targetPath));
    // `*contents` has a value here: without --format, a failed read has already returned one line
    // above. With --format the check is left out, as the old layout is about to be replaced.
    if (!request.force && !request.formatFirst) TRY(checkDisk(target, *source.format, *contents));
    // If the contents could not be read, a default Contents is passed, and the question can still
    // arise from the target being a block device that is no diskette drive.
    TRY(cli::confirmTarget("write", "Write over it?", "--yes writes over it", target,
                           contents ? *contents : drive::Contents{}, request.yes));
    // The answer may have taken the user's time: what began to use the target meanwhile refuses
    // it still.
    if (!request.yes) TRY(checkFree());

    // Set up after the question and before the first change to the diskette. It lives until the
    // function returns, so it spans the format, the write, the read-back and the reports that ask
    // it for the signal.
    const drive::InterruptionGuard guard;
    if (plan) {
        // formatDevice gives an exit status, not an error. Returned as the outcome's value, it
        // passes through finish() unchanged and without the note that nothing was written, and the
        // image is not written after a failed format.
        const int formatted = cli::formatDevice(command, target, *plan, drive::newVolumeSerial());
        if (formatted != cli::ExitSuccess) return formatted;
    }
    const drive::TransferResult written = drive::writeImage(target, *source.format, source.bytes);
    // The read-back starts only after a complete write; a partial one would show as differing
    // sectors and hide the real cause.
    if (written.end != drive::TransferEnd::Complete) {
        return reportWriteFailure(command, written, *source.format, request.targetPath);
    }
    // The comparison runs while the arguments are evaluated, so the whole read-back is over before
    // reportReadBack starts. The temporary lives until that call returns, which is as long as its
    // reference is used.
    return reportReadBack(command, drive::compareWithTarget(target, source, "reading back"), written, source, target);
}

}  // namespace

// The flags are bound to the fields of `request` and filled in by read(), so `request` has to
// exist before them and must not be used earlier. The note given to the constructor closes every
// refusal line.
int writeCommand(int argc, char** argv) {
    cli::Subcommand command("write", Usage, "; nothing written");
    Request request;
    std::string first, second;
    command.flag(request.force, "force", 'f');
    command.flag(request.yes, "yes", 'y');
    command.flag(request.formatFirst, "format");
    command.operand(first, "TARGET");
    command.optionalOperand(second, "TARGET");
    if (!command.read(argc, argv)) return command.exitStatus();
    // The operands fill from the left, so their number decides their roles: `write /dev/fd0` names
    // the target alone and leaves sourcePath empty, while `write a.img /dev/fd0` makes the first
    // the source and the second the target.
    if (second.empty()) {
        request.targetPath = first;
    } else {
        request.sourcePath = first;
        request.targetPath = second;
    }
    return command.finish(write(command, request));
}
