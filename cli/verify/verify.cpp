// mervok verify: the read-back comparison of `mervok write` alone, for a diskette made elsewhere
// (by MERVOK.EXE on a DOS PC, for instance).
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "drive/drives.h"
#include "drive/in_use.h"
#include "drive/interruption.h"
#include "drive/target.h"
#include "drive/transfer.h"
#include "host/digest.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"
#include "selffile/source_image.h"

#include <cstdio>
#include <string>

namespace {

using host::groupedNumber;
using host::printable;
using host::quoted;

// Passed to Subcommand as the whole --help text, so it has to begin with "usage: mervok verify".
// The exit statuses at its end are typed by hand: a change to ExitDifferent or to a status that
// verify() returns needs the same change here.
const char Usage[] = "usage: mervok verify [SOURCE] TARGET\n"
                     "\n"
                     "Reads TARGET past the page cache and compares it, sector by sector, with the\n"
                     "image of SOURCE; names the sectors that differ and shows the SHA-256 and\n"
                     "CRC-32 of both.\n"
                     "\n"
                     "  SOURCE         a self-file (its carried image, if the DOS program accepts the\n"
                     "                 file) or a raw image of 368,640, 737,280 or 1,474,560 bytes;\n"
                     "                 without it, the diagnosis self-file of TARGET's format that\n"
                     "                 comes with mervok (360 KB, 720 KB or 1.44 MB, by TARGET's size)\n"
                     "  TARGET         a block device (a diskette drive) or an image file of exactly\n"
                     "                 the image's size\n"
                     "  -h, --help     show this text\n"
                     "\n"
                     "TARGET is refused while something may write it: a read-write mount (through any\n"
                     "partition, loop device or overlay, in any mount namespace), another process\n"
                     "that holds it open for writing, an image lock for writing (QEMU, mervok write).\n"
                     "\n"
                     "A chunk that cannot be read is read sector by sector, each sector a few times;\n"
                     "the sectors that stay unreadable and those that differ are listed apart, each\n"
                     "list complete (\"sectors 90-107, 2000\").\n"
                     "\n"
                     "Exit status: 0 equal, 1 SOURCE or TARGET refused, 2 bad command line, 3 sectors\n"
                     "of TARGET unreadable (also when others differ), 4 different, 130 stopped by\n"
                     "Ctrl+C, 143 by SIGTERM, 129 by SIGHUP.\n";

constexpr int ExitDifferent = 4;

// The target `targetPath` compared with `sourcePath`'s image (the self-file of its format that
// comes with mervok when `sourcePath` is empty).
cli::Outcome verify(const cli::Subcommand& command, const std::string& sourcePathGiven, const std::string& targetPath) {
    // The target is opened before the source is looked for, because without SOURCE the target's
    // size decides which self-file is taken. TRY hands an error to verifyCommand, where finish()
    // turns it into the refusal line.
    const drive::Target target = TRY(drive::Target::open(targetPath, drive::Access::Read));
    if (target.isBlockDevice()) {
        std::printf("%s\n", drive::targetLine(targetPath, target.descriptor(), target.bytes()).c_str());
    }
    // `source` below is a reference into `found`, so `found` has to live as long as the comparison
    // and its report.
    const drive::TargetSource found = TRY(drive::sourceFor(target, sourcePathGiven));
    const selffile::SourceImage& source = found.image;
    // Both checks come before any hash is printed and before the slow read, so a target of the
    // wrong size, or one that something is writing, is refused early.
    TRY(target.fits(source));
    TRY(drive::checkNotBeingWritten(target.descriptor().get(), targetPath));
    // The source once, before the read (which takes a diskette drive half a minute): which one
    // was chosen, or the one given.
    const std::string sourceLine = found.chosen ? drive::chosenSourceLine(found, target)
                                                : std::string("Source: ") + selffile::formatName(*source.format) +
                                                      " image of " + quoted(found.path);
    // No line break is added after digestLines, here or for the target below, so its text has to
    // end with its own.
    std::printf("%s\n%s", sourceLine.c_str(), host::digestLines(source.bytes.data(), source.bytes.size()).c_str());
    // When standard output is a pipe or a file it is buffered; without the flush these lines would
    // appear only after the long read, and after messages on standard error.
    std::fflush(stdout);
    // The guard lives to the end of the function, so it covers the read as well as the
    // signalText() and exitStatus() calls that report a stop.
    const drive::InterruptionGuard guard;
    const drive::Comparison comparison = drive::compareWithTarget(target, source, "reading");
    // How the read ended is tested before its results are used: an interrupted or failed read
    // returns here or just below, and no verdict is drawn from it.
    if (comparison.read.end == drive::TransferEnd::Interrupted) {
        return command.fail("stopped by " + drive::InterruptionGuard::signalText() + "; nothing compared",
                            drive::InterruptionGuard::exitStatus());
    }
    if (comparison.read.end == drive::TransferEnd::Failed)
        return command.fail(comparison.read.error, cli::ExitUnreadable);

    const format::DiskFormat& format = *source.format;
    std::printf("Target: %s\n%s", quoted(targetPath).c_str(),
                host::digestLines(comparison.found.data(), comparison.found.size()).c_str());
    const std::vector<uint32_t>& unreadable = comparison.read.badSectors;
    // Equality needs both lists empty. A target whose readable sectors all match but which has one
    // unreadable sector is not equal; it ends with status 3.
    if (comparison.differing.empty() && unreadable.empty()) {
        std::printf("Equal: all %s sectors, read %s\n", groupedNumber(format.sectorCount).c_str(),
                    drive::routeText(comparison.route, target));
        return cli::ExitSuccess;
    }
    // Two separate tests, not an else: with 3 unreadable and 2 differing sectors both lines are
    // printed and the status is 3. At least one list has entries here, since the equal case has
    // returned.
    if (!unreadable.empty()) {
        std::printf("Unreadable: %s of %s sectors, %s (zeros in the hashes above)\n",
                    groupedNumber(unreadable.size()).c_str(), groupedNumber(format.sectorCount).c_str(),
                    drive::sectorListText(format, unreadable).c_str());
    }
    if (!comparison.differing.empty()) {
        std::printf("Different in %s of %s sectors: %s (sectors counted from 0)\n",
                    groupedNumber(comparison.differing.size()).c_str(), groupedNumber(format.sectorCount).c_str(),
                    drive::sectorListText(format, comparison.differing).c_str());
    }
    // An unreadable sector is the worse fault: exit 3 wins over 4.
    return unreadable.empty() ? ExitDifferent : cli::ExitUnreadable;
}

}  // namespace

// Both operands are named TARGET because which one is the target depends on their count. With
// `verify a.img` the required operand is the target; with `verify a.img /dev/fd0` the first
// becomes the source and the second the target. A command line without operands is told that
// TARGET is missing.
int verifyCommand(int argc, char** argv) {
    cli::Subcommand command("verify", Usage);
    std::string first, second;
    command.operand(first, "TARGET");
    command.optionalOperand(second, "TARGET");
    if (!command.read(argc, argv)) return command.exitStatus();
    const bool sourceGiven = !second.empty();
    return command.finish(verify(command, sourceGiven ? first : "", sourceGiven ? second : first));
}
