// mervok write: the Linux counterpart of what MERVOK.EXE does under DOS. The image that a
// self-file carries (or a raw image) goes onto a diskette drive or an image file, after the same
// diskette check, in the same chunks, and is read back and compared.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "drive/interruption.h"
#include "drive/target.h"
#include "drive/transfer.h"
#include "host/digest.h"
#include "host/report_text.h"
#include "selffile/disk_check.h"
#include "selffile/disk_format.h"
#include "selffile/source_image.h"

#include <cstdio>
#include <string>

namespace {

using format::DiskFormat;
using host::groupedNumber;
using host::printable;
using selffile::formatName;

const char Usage[] =
    "usage: mervok write [--force] SOURCE TARGET\n"
    "\n"
    "Writes a diskette image onto TARGET as MERVOK.EXE writes it onto a diskette under\n"
    "DOS: in chunks of 18 sectors, then flushed, then read back past the page cache\n"
    "and compared sector by sector.\n"
    "\n"
    "  SOURCE         a self-file (its carried image, if the DOS program accepts the\n"
    "                 file) or a raw image of 368,640, 737,280 or 1,474,560 bytes\n"
    "  TARGET         a block device of exactly the image's size (a USB floppy drive\n"
    "                 such as /dev/sdX, /dev/fd0) or an existing image file, written\n"
    "                 in place\n"
    "  -f, --force    write even when TARGET is not yet a formatted diskette of the\n"
    "                 image's format (a new diskette, an emulator's blank slot)\n"
    "  -h, --help     show this text\n"
    "\n"
    "TARGET is refused, and nothing written, when it is mounted, is SOURCE itself, is\n"
    "neither a block device nor a regular file, cannot be opened for writing or is\n"
    "not exactly the image's size; --force does not change that. Without --force it\n"
    "must also pass the DOS program's diskette check: the bytes per sector, sectors\n"
    "per cluster and total clusters that its boot sector gives must be those of the\n"
    "image's format. On a terminal a progress bar shows on standard error; Ctrl+C\n"
    "stops after the current chunk.\n"
    "\n"
    "Exit status: 0 written and verified, 1 refused before any write, 2 bad command\n"
    "line, 3 a write (or the flush, or the read-back) failed, 4 the read-back\n"
    "differs, 130 stopped by Ctrl+C.\n";

constexpr int ExitWriteFailed = 3;
constexpr int ExitReadBackDiffers = 4;

// The DOS program's diskette check on the target: an error when it would not write to it.
host::Status checkDisk(const drive::Target& target, const DiskFormat& format) {
    const fat::BootSector boot = TRY(target.readBootSector());
    const std::vector<std::string> mismatches = selffile::diskCheckMismatches(boot, format);
    if (mismatches.empty()) return {};
    std::string error = host::quoted(target.path()) + " is not a formatted " + formatName(format) + " diskette:";
    for (size_t index = 0; index < mismatches.size(); ++index) {
        error += (index == 0 ? " " : "; ") + mismatches[index];
    }
    error += " (--force writes onto an unformatted one)";
    return host::failure(error);
}

std::string chunksText(uint32_t done, uint32_t count) {
    return std::to_string(done) + " of " + std::to_string(count) + " chunks";
}

int reportWriteFailure(const drive::TransferResult& outcome, const DiskFormat& format) {
    if (outcome.end == drive::TransferEnd::Interrupted) {
        std::fprintf(stderr, "mervok write: stopped by Ctrl+C after %s (%s of %s sectors); the "
                             "target is incomplete\n",
                     chunksText(outcome.chunksDone, format.chunkCount).c_str(),
                     groupedNumber(uint64_t{outcome.chunksDone} * format::ChunkSectors).c_str(),
                     groupedNumber(format.sectorCount).c_str());
        return cli::ExitInterrupted;
    }
    std::fprintf(stderr, "mervok write: %s; %s written, the target is incomplete\n",
                 outcome.error.c_str(), chunksText(outcome.chunksDone, format.chunkCount).c_str());
    return ExitWriteFailed;
}

int reportReadBack(const drive::Comparison& comparison, const selffile::SourceImage& source,
                   const std::string& targetPath) {
    const DiskFormat& format = *source.format;
    if (comparison.read.end == drive::TransferEnd::Interrupted) {
        std::fprintf(stderr, "mervok write: stopped by Ctrl+C while reading back; all %s were "
                             "written but not verified\n",
                     chunksText(format.chunkCount, format.chunkCount).c_str());
        return cli::ExitInterrupted;
    }
    if (comparison.read.end == drive::TransferEnd::Failed) {
        std::fprintf(stderr, "mervok write: %s; written but not verified\n",
                     comparison.read.error.c_str());
        return ExitWriteFailed;
    }
    if (!comparison.differing.empty()) {
        std::fprintf(stderr, "mervok write: '%s' reads back different in %s of %s sectors: %s\n",
                     printable(targetPath).c_str(),
                     groupedNumber(comparison.differing.size()).c_str(),
                     groupedNumber(format.sectorCount).c_str(),
                     drive::sectorListText(comparison.differing).c_str());
        return ExitReadBackDiffers;
    }
    std::printf("%s: %s image written in %u chunks of %u sectors and verified: all %s sectors "
                "read back equal, %s\n%s",
                printable(targetPath).c_str(), formatName(format), unsigned{format.chunkCount},
                unsigned{format::ChunkSectors},
                groupedNumber(format.sectorCount).c_str(), drive::routeText(comparison.route),
                host::digestLines(source.bytes.data(), source.bytes.size()).c_str());
    return cli::ExitSuccess;
}

} // namespace

int writeCommand(int argc, char** argv) {
    cli::Subcommand command("write", Usage, "; nothing written");
    bool force = false;
    std::string sourcePath, targetPath;
    command.flag(force, "force", 'f');
    command.operand(sourcePath, "SOURCE");
    command.operand(targetPath, "TARGET");
    if (!command.read(argc, argv)) return command.exitStatus();

    const host::Result<selffile::SourceImage> loaded =
        selffile::loadSourceImage(sourcePath, selffile::SourceKinds::SelfFileOrRawImage);
    if (!loaded) return command.refuse(loaded.error().message);
    const selffile::SourceImage& source = *loaded;
    const host::Result<drive::Target> target = drive::Target::open(targetPath, drive::Access::Write, source);
    if (!target) return command.refuse(target.error().message);
    if (!force) {
        const host::Status checked = checkDisk(*target, *source.format);
        if (!checked) return command.refuse(checked.error().message);
    }

    const drive::InterruptionGuard guard;
    const drive::TransferResult written = drive::writeImage(*target, *source.format, source.bytes);
    if (written.end != drive::TransferEnd::Complete) {
        return reportWriteFailure(written, *source.format);
    }
    return reportReadBack(drive::compareWithTarget(*target, source, "reading back"), source,
                          targetPath);
}
