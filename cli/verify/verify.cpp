// mervok verify: the read-back comparison of `mervok write` alone, for a diskette made elsewhere
// (by MERVOK.EXE on a DOS PC, for instance).
#include "cli/command_line.h"
#include "cli/commands.h"

#include "drive/interruption.h"
#include "drive/target.h"
#include "drive/transfer.h"
#include "selffile/digest.h"
#include "selffile/report_text.h"
#include "selffile/source_image.h"

#include <cstdio>
#include <string>

namespace {

using namespace selffile;

const char Usage[] =
    "usage: mervok verify SOURCE TARGET\n"
    "\n"
    "Reads TARGET past the page cache and compares it, sector by sector, with the\n"
    "image of SOURCE; names the first sectors that differ and shows the SHA-256 and\n"
    "CRC-32 of both.\n"
    "\n"
    "  SOURCE         a self-file (its carried image, if the DOS program accepts the\n"
    "                 file) or a raw image of 368,640, 737,280 or 1,474,560 bytes\n"
    "  TARGET         a block device (a diskette drive) or an image file of exactly\n"
    "                 the image's size\n"
    "  -h, --help     show this text\n"
    "\n"
    "Exit status: 0 equal, 1 SOURCE or TARGET refused or unreadable, 2 bad command\n"
    "line, 4 different, 130 stopped by Ctrl+C.\n";

const cli::CommandText Command{"verify", Usage};

constexpr int ExitEqual = 0;
constexpr int ExitRefused = 1;
constexpr int ExitDifferent = 4;
constexpr int ExitInterrupted = 130;

int refuse(const std::string& problem) {
    std::fprintf(stderr, "mervok verify: %s\n", problem.c_str());
    return ExitRefused;
}

} // namespace

int verifyCommand(int argc, char** argv) {
    const cli::CommandLine line = cli::readCommandLine(Command, {}, argc, argv);
    if (!line.proceed) return line.exitStatus;
    if (!cli::expectOperands(Command, line, {"SOURCE", "TARGET"})) return cli::ExitBadCommandLine;
    const std::string& targetPath = line.operands[1];

    std::string error;
    SourceImage source;
    drive::Target target;
    if (!loadSourceImage(line.operands[0], SourceKinds::SelfFileOrRawImage, source, error) ||
        !target.open(targetPath, drive::Access::Read, source, error)) {
        return refuse(error);
    }
    const drive::InterruptionGuard guard;
    const drive::Comparison comparison = drive::compareWithTarget(target, source, "reading");
    if (comparison.read.end == drive::TransferEnd::Interrupted) {
        std::fputs("mervok verify: stopped by Ctrl+C; nothing compared\n", stderr);
        return ExitInterrupted;
    }
    if (comparison.read.end == drive::TransferEnd::Failed) return refuse(comparison.read.error);

    const DiskFormat& format = *source.format;
    std::printf("Source: %s image of '%s'\n%sTarget: '%s'\n%s", formatName(format),
                printable(line.operands[0]).c_str(),
                digestLines(source.bytes.data(), source.bytes.size()).c_str(),
                printable(targetPath).c_str(),
                digestLines(comparison.found.data(), comparison.found.size()).c_str());
    if (comparison.differing.empty()) {
        std::printf("Equal: all %s sectors, read %s\n", groupedNumber(format.sectorCount).c_str(),
                    drive::routeText(comparison.route));
        return ExitEqual;
    }
    std::printf("Different in %s of %s sectors: %s (sectors counted from 0)\n",
                groupedNumber(comparison.differing.size()).c_str(),
                groupedNumber(format.sectorCount).c_str(),
                drive::sectorListText(comparison.differing).c_str());
    return ExitDifferent;
}
