// mervok extract: writes the diskette image that a self-file carries, exactly the bytes that the
// DOS program would write onto the diskette.
#include "cli/commands.h"

#include "selffile/examination.h"
#include "selffile/host_file.h"
#include "selffile/report_text.h"
#include "selffile/self_file.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace selffile;

const char Usage[] =
    "usage: mervok extract FILE -o IMAGE\n"
    "\n"
    "Writes the diskette image carried by the self-file FILE to IMAGE: the file's\n"
    "last 720, 1,440 or 2,880 sectors, as the DOS program would write them. A file\n"
    "that the DOS program would refuse is refused.\n"
    "\n"
    "  -o, --output IMAGE\n"
    "                 the image to write; written whole or not at all, never over FILE\n"
    "  -h, --help     show this text\n"
    "\n"
    "Exit status: 0 when IMAGE was written, 1 when FILE was refused or IMAGE could\n"
    "not be written, 2 for a usage error.\n";

constexpr int ExitWritten = 0;
constexpr int ExitRefused = 1;
constexpr int ExitUsage = 2;

int usageError(const std::string& problem) {
    std::fprintf(stderr, "mervok extract: %s\n\n%s", problem.c_str(), Usage);
    return ExitUsage;
}

int refuse(const std::string& problem) {
    std::fprintf(stderr, "mervok extract: %s; nothing written\n", problem.c_str());
    return ExitRefused;
}

} // namespace

int extractCommand(int argc, char** argv) {
    std::string inputPath, outputPath;
    bool inputGiven = false, outputGiven = false, operandsOnly = false;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (!operandsOnly && (argument == "-h" || argument == "--help")) {
            std::fputs(Usage, stdout);
            return ExitWritten;
        } else if (!operandsOnly && (argument == "-o" || argument == "--output")) {
            if (index + 1 >= argc) return usageError("option " + argument + " needs a file name");
            outputPath = argv[++index];
            outputGiven = true;
        } else if (!operandsOnly && argument.rfind("--output=", 0) == 0) {
            outputPath = argument.substr(9);
            outputGiven = true;
        } else if (!operandsOnly && argument == "--") {
            operandsOnly = true;
        } else if (!operandsOnly && argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option '" + printable(argument) + "'");
        } else if (inputGiven) {
            return usageError("more than one FILE given");
        } else {
            inputPath = argument;
            inputGiven = true;
        }
    }
    if (!inputGiven) return usageError("no FILE given");
    if (!outputGiven || outputPath.empty()) return usageError("no output file given (-o IMAGE)");

    std::string error;
    InputFile input;
    Examination examination;
    if (!input.open(inputPath, error) || !examineSelfFile(input, examination, error)) {
        return refuse(error);
    }
    if (examination.verdict != Verdict::Accepted) {
        const DosOutcome outcome = dosOutcome(examination.verdict);
        std::string reason = std::string("the DOS program ") + outcome.explanation;
        if (outcome.exitCode != 0) {
            reason += " (exit code " + std::to_string(outcome.exitCode);
            if (*outcome.exitNote != '\0') reason += std::string(", ") + outcome.exitNote;
            reason += ")";
        }
        return refuse("'" + printable(inputPath) + "': " + reason);
    }
    const DiskFormat& format = *examination.placement.format;
    std::vector<uint8_t> image(format.imageBytes);
    if (!input.readAt(examination.placement.imageOffset, image.data(), image.size(), error) ||
        !writeFileAtomically(outputPath, {{image.data(), image.size()}}, {input.identity()},
                             error)) {
        return refuse(error);
    }
    std::printf("%s: %s image, %s bytes\n", printable(outputPath).c_str(), formatName(format),
                groupedNumber(format.imageBytes).c_str());
    return ExitWritten;
}
