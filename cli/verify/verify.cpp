// mervok verify: the read-back comparison of `mervok write` alone, for a diskette made elsewhere
// (by MERVOK.EXE on a DOS PC, for instance).
#include "cli/commands.h"
#include "cli/subcommand.h"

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

const char Usage[] =
    "usage: mervok verify [SOURCE] TARGET\n"
    "\n"
    "Reads TARGET past the page cache and compares it, sector by sector, with the\n"
    "image of SOURCE; names the first sectors that differ and shows the SHA-256 and\n"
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
    "Exit status: 0 equal, 1 SOURCE or TARGET refused or unreadable, 2 bad command\n"
    "line, 4 different, 130 stopped by Ctrl+C.\n";

constexpr int ExitDifferent = 4;

} // namespace

int verifyCommand(int argc, char** argv) {
    cli::Subcommand command("verify", Usage);
    std::string first, second;
    command.operand(first, "TARGET");
    command.optionalOperand(second, "TARGET");
    if (!command.read(argc, argv)) return command.exitStatus();
    const bool sourceGiven = !second.empty();
    const std::string targetPath = sourceGiven ? second : first;

    const host::Result<drive::Target> target = drive::Target::open(targetPath, drive::Access::Read);
    if (!target) return command.refuse(target.error().message);
    const host::Result<drive::TargetSource> found = drive::sourceFor(*target, sourceGiven ? first : "");
    if (!found) return command.refuse(found.error().message);
    const selffile::SourceImage& source = found->image;
    const std::string& sourcePath = found->path;
    if (found->chosen) std::printf("%s\n", drive::chosenSourceLine(*found, *target).c_str());
    const host::Status fits = target->fits(source);
    if (!fits) return command.refuse(fits.error().message);
    const host::Status quiet = drive::checkNotBeingWritten(target->descriptor().get(), targetPath);
    if (!quiet) return command.refuse(quiet.error().message);
    const drive::InterruptionGuard guard;
    const drive::Comparison comparison = drive::compareWithTarget(*target, source, "reading");
    if (comparison.read.end == drive::TransferEnd::Interrupted) {
        return command.fail("stopped by Ctrl+C; nothing compared", cli::ExitInterrupted);
    }
    if (comparison.read.end == drive::TransferEnd::Failed) return command.refuse(comparison.read.error);

    const format::DiskFormat& format = *source.format;
    std::printf("Source: %s image of '%s'\n%sTarget: '%s'\n%s", selffile::formatName(format),
                printable(sourcePath).c_str(),
                host::digestLines(source.bytes.data(), source.bytes.size()).c_str(),
                printable(targetPath).c_str(),
                host::digestLines(comparison.found.data(), comparison.found.size()).c_str());
    if (comparison.differing.empty()) {
        std::printf("Equal: all %s sectors, read %s\n", groupedNumber(format.sectorCount).c_str(),
                    drive::routeText(comparison.route));
        return cli::ExitSuccess;
    }
    std::printf("Different in %s of %s sectors: %s (sectors counted from 0)\n",
                groupedNumber(comparison.differing.size()).c_str(),
                groupedNumber(format.sectorCount).c_str(),
                drive::sectorListText(comparison.differing).c_str());
    return ExitDifferent;
}
