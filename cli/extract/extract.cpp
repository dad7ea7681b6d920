// mervok extract: writes the diskette image that a self-file carries, exactly the bytes that the
// DOS program would write onto the diskette.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "selffile/digest.h"
#include "selffile/host_file.h"
#include "selffile/report_text.h"
#include "selffile/source_image.h"

#include <cstdio>
#include <string>

namespace {

using namespace selffile;

const char Usage[] =
    "usage: mervok extract FILE -o IMAGE\n"
    "\n"
    "Writes the diskette image carried by the self-file FILE to IMAGE: the file's\n"
    "last 720, 1,440 or 2,880 sectors, as the DOS program would write them. A file\n"
    "that the DOS program would refuse is refused. The report gives the image's\n"
    "SHA-256 and CRC-32.\n"
    "\n"
    "  -o, --output IMAGE\n"
    "                 the image to write; written whole or not at all, never over FILE.\n"
    "                 A symbolic link is followed and the file it names replaced; a\n"
    "                 device is refused (use 'mervok write' for a diskette drive).\n"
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

    std::string error;
    SourceImage source;
    if (!loadSourceImage(inputPath, SourceKinds::SelfFile, source, error) ||
        !writeOutput(outputPath, {{source.bytes.data(), source.bytes.size()}}, {source.identity},
                     error)) {
        return command.refuse(error);
    }
    std::fprintf(reportStreamFor(outputPath), "%s: %s image, %s bytes\n%s",
                 shownOutputName(outputPath).c_str(), formatName(*source.format),
                 groupedNumber(source.format->imageBytes).c_str(),
                 digestLines(source.bytes.data(), source.bytes.size()).c_str());
    return cli::ExitSuccess;
}
