// mervok extract: writes the diskette image that a self-file carries, exactly the bytes that the
// DOS program would write onto the diskette.
#include "cli/command_line.h"
#include "cli/commands.h"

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

const cli::CommandText Command{"extract", Usage};

constexpr int ExitWritten = 0;
constexpr int ExitRefused = 1;

int refuse(const std::string& problem) {
    std::fprintf(stderr, "mervok extract: %s; nothing written\n", problem.c_str());
    return ExitRefused;
}

} // namespace

int extractCommand(int argc, char** argv) {
    const cli::CommandLine line = cli::readCommandLine(
        Command, {{"output", 'o', cli::OptionValue::Required}}, argc, argv);
    if (!line.proceed) return line.exitStatus;
    if (!cli::expectOperands(Command, line, {"FILE"})) return cli::ExitBadCommandLine;
    std::string outputPath;
    for (const cli::GivenOption& option : line.options) outputPath = option.value;
    if (outputPath.empty()) return cli::usageError(Command, "no output file given (-o IMAGE)");
    const std::string& inputPath = line.operands[0];

    std::string error;
    SourceImage source;
    if (!loadSourceImage(inputPath, SourceKinds::SelfFile, source, error) ||
        !writeOutput(outputPath, {{source.bytes.data(), source.bytes.size()}}, {source.identity},
                     error)) {
        return refuse(error);
    }
    std::fprintf(reportStreamFor(outputPath), "%s: %s image, %s bytes\n%s",
                 shownOutputName(outputPath).c_str(), formatName(*source.format),
                 groupedNumber(source.format->imageBytes).c_str(),
                 digestLines(source.bytes.data(), source.bytes.size()).c_str());
    return ExitWritten;
}
