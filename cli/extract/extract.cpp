// mervok extract: writes the diskette image that a self-file carries, exactly the bytes that the
// DOS program would write onto the diskette.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "drive/in_use.h"
#include "host/digest.h"
#include "host/output_file.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"
#include "selffile/source_image.h"

#include <cstdio>
#include <string>

namespace {

const char Usage[] =
    "usage: mervok extract FILE -o IMAGE\n"
    "\n"
    "Writes the diskette image carried by the self-file FILE to IMAGE: the file's\n"
    "last 720, 1,440 or 2,880 sectors, as the DOS program would write them. A file\n"
    "that the DOS program would refuse is refused, and so is a raw diskette image\n"
    "(a file of exactly 368,640, 737,280 or 1,474,560 bytes): it is the image already.\n"
    "The report gives the image's SHA-256 and CRC-32.\n"
    "\n"
    "  -o, --output IMAGE\n"
    "                 the image to write; written whole or not at all, never over FILE.\n"
    "                 A symbolic link is followed and the file it names replaced; a\n"
    "                 device is refused (use 'mervok write' for a diskette drive),\n"
    "                 and so is a file in use (a loop device or a mount over it, a\n"
    "                 process that writes it: as mervok write's target).\n"
    "                 '-' is standard output, and the report goes to standard error.\n"
    "  -h, --help     show this text\n"
    "\n"
    "Exit status: 0 when IMAGE was written, 1 when FILE was refused or IMAGE could\n"
    "not be written, 2 for a usage error.\n";

} // namespace

int extractCommand(int argc, char** argv) {
    cli::Subcommand command("extract", Usage, "; nothing written");
    std::string outputPath, inputPath;
    command.option(outputPath, "output", 'o');
    command.operand(inputPath, "FILE");
    if (!command.read(argc, argv)) return command.exitStatus();
    if (outputPath.empty()) return command.usageError("no output file given (-o IMAGE)");
    // Before the input is read: a name that cannot be written costs nothing.
    const host::Status writable = host::checkOutput(outputPath, {});
    if (!writable) return command.refuse(writable.error().message);

    const host::Result<selffile::SourceImage> source =
        selffile::loadSourceImage(inputPath, selffile::SourceKinds::SelfFile);
    if (!source) return command.refuse(source.error().message);
    if (!host::namesStandardOutput(outputPath)) {
        const host::Status free = drive::checkOutputNotInUse(outputPath, {{source->identity, "the self-file"}});
        if (!free) return command.refuse(free.error().message);
    }
    const host::Status written =
        host::writeOutput(outputPath, {{source->bytes.data(), source->bytes.size()}}, {source->identity});
    if (!written) return command.refuse(written.error().message);
    std::fprintf(host::reportStreamFor(outputPath), "%s: %s image, %s bytes\n%s",
                 host::shownOutputName(outputPath).c_str(), selffile::formatName(*source->format),
                 host::groupedNumber(source->format->imageBytes).c_str(),
                 host::digestLines(source->bytes.data(), source->bytes.size()).c_str());
    return cli::ExitSuccess;
}
