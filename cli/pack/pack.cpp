// mervok pack: appends a diskette image to the bare DOS executable, making a self-file that the
// DOS program accepts as it is.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "cli/source_device.h"
#include "drive/in_use.h"
#include "drive/interruption.h"
#include "host/digest.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/program_folder.h"
#include "host/report_text.h"
#include "selffile/disk_check.h"
#include "selffile/disk_format.h"
#include "selffile/executable.h"
#include "selffile/self_file.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using format::DiskFormat;
using host::groupedNumber;
using host::printable;
using host::quoted;
using selffile::formatName;

const char Usage[] = "usage: mervok pack IMAGE -o OUT [--exe BARE]\n"
                     "\n"
                     "Appends the diskette image IMAGE to the bare DOS executable BARE and writes the\n"
                     "self-file OUT, which the DOS program writes onto a formatted diskette.\n"
                     "\n"
                     "  IMAGE          a raw diskette image of 368,640 (5.25-inch 360 KB), 737,280\n"
                     "                 (3.5-inch 720 KB) or 1,474,560 (3.5-inch 1.44 MB) bytes, or a\n"
                     "                 diskette drive that holds one (a block device such as /dev/sdX\n"
                     "                 or /dev/fd0), read whole past the page cache; either is\n"
                     "                 refused while something may write it (a read-write mount,\n"
                     "                 another process writing it, an image lock for writing), and a\n"
                     "                 drive when sectors of its diskette cannot be read (each is\n"
                     "                 read a few times)\n"
                     "  -o, --output OUT\n"
                     "                 the self-file to write; written whole or not at all, never\n"
                     "                 over IMAGE or BARE. A symbolic link is followed and the file it\n"
                     "                 names replaced; a device is refused, and so is a file in use\n"
                     "                 (as mervok write's target). '-' is standard output, and the\n"
                     "                 report goes to standard error.\n"
                     "  --exe BARE     the bare executable (default: the one beside this program, in\n"
                     "                 ../dos/bare/ of a build or ../share/mervok/bare/ of an install)\n"
                     "  -h, --help     show this text\n"
                     "\n"
                     "Exit status: 0 when OUT was written, 1 when the inputs were refused or OUT could\n"
                     "not be written, 2 for a usage error, 3 sectors of the drive unreadable; while a\n"
                     "drive is read, 130 stopped by Ctrl+C, 143 by SIGTERM, 129 by SIGHUP.\n";

// The bare executable beside the host command: in a build tree (bin/ beside dos/) or installed
// (bin/ beside share/mervok/).
host::Result<std::string> defaultExecutablePath() {
    constexpr char BuildPlace[] = "../dos/bare/MERVOK.EXE";
    // Three results are possible: an error when the program's own folder is unknown, an empty
    // string when neither place has the file, and otherwise the path found. The build tree comes
    // first in the list.
    const host::Result<std::string> found = host::firstBesideProgram({BuildPlace, "../share/mervok/bare/MERVOK.EXE"});
    if (!found) return host::failure("cannot find the folder of this program; give the executable with --exe");
    // With nothing found, the build place is still returned as a path, so that the later attempt
    // to read it fails with a message that names where the executable was expected.
    if (!found->empty()) return *found;
    return TRY(host::programFolder()) + "/" + BuildPlace;  // named in the refusal to read it
}

// Whether the image's own boot sector gives the layout that the DOS program demands of a
// diskette of its format; a diskette made from an image that does not would not read right.
void warnAboutBootSector(const std::vector<uint8_t>& image, const DiskFormat& format, const std::string& imagePath) {
    fat::BootSector boot;
    std::memcpy(&boot, image.data(), sizeof boot);
    const std::vector<std::string> mismatches = selffile::layoutMismatches(boot, format);
    if (mismatches.empty()) return;
    std::fprintf(stderr,
                 "mervok pack: warning: the boot sector of '%s' does not describe a %s "
                 "diskette:\n",
                 printable(imagePath).c_str(), formatName(format));
    for (const std::string& mismatch : mismatches) {
        std::fprintf(stderr, "  %s\n", mismatch.c_str());
    }
    std::fputs("mervok pack: warning: packed all the same; the DOS program writes the image as "
               "it is\n",
               stderr);
}

// The image from a file, or from a diskette drive (a block device, read whole), which the report
// names with what was read.
host::Result<host::WholeFile> readImage(const std::string& path, std::FILE* report) {
    if (!cli::namesBlockDevice(path)) {
        TRY(drive::checkPathNotBeingWritten(path));
        return host::readWholeFile(path);
    }
    cli::DeviceImage device = TRY(cli::readDiskDevice(path));
    // A self-file carries a true image, never one with zeros in place of what could not be read.
    if (!device.unreadable.empty()) {
        return host::Error{device.unreadableText() + " ('mervok extract " + printable(path) +
                               " -o IMAGE' rescues the rest)",
                           cli::UnreadableSectors};
    }
    std::fprintf(report, "%s: a %s diskette read, %s bytes, %s\n%s", printable(path).c_str(),
                 formatName(*device.format), groupedNumber(device.bytes.size()).c_str(), device.route.c_str(),
                 host::digestLines(device.bytes.data(), device.bytes.size()).c_str());
    return host::WholeFile{std::move(device.bytes), device.identity};
}

// The self-file of `executablePath` (the bare executable that comes with mervok when none is
// given) and the image `imagePath`, written to `outputPath`.
cli::Outcome pack(const std::string& imagePath, const std::optional<std::string>& givenExecutable,
                  const std::string& outputPath) {
    // Before the input is read: a name that cannot be written costs nothing.
    TRY(host::checkOutput(outputPath, {}));
    const std::string executablePath = givenExecutable ? *givenExecutable : TRY(defaultExecutablePath());
    const host::WholeFile imageFile = TRY(readImage(imagePath, host::reportStreamFor(outputPath)));
    const std::vector<uint8_t>& image = imageFile.bytes;
    const DiskFormat* format = selffile::formatByImageSize(image.size());
    if (format == nullptr) {
        return host::failure(selffile::unknownSizeText(quoted(imagePath), image.size()));
    }

    const host::WholeFile executableFile = TRY(host::readWholeFile(executablePath));
    const std::vector<uint8_t>& executable = executableFile.bytes;
    const host::Status bare = selffile::checkBareExecutable(executable.data(), executable.size());
    if (!bare) return bare.error().within(quoted(executablePath) + " is no bare MERVOK executable");

    // The DOS program knows nothing of the executable's length: it classifies the whole file
    // by size, so a long executable in front of a small image would be taken for another format.
    const uint64_t totalBytes = uint64_t{executable.size()} + image.size();
    const DiskFormat* chosen = totalBytes > selffile::LargestDosFileBytes
                                   ? nullptr
                                   : selffile::formatByFileSize(static_cast<uint32_t>(totalBytes));
    if (chosen != format) {
        const std::string taken = chosen != nullptr ? formatName(*chosen) : "no format";
        return host::failure("the self-file would have " + groupedNumber(totalBytes) +
                             " bytes, which the DOS program takes for the " + taken + " format, not " +
                             formatName(*format) + ": the executable (" + groupedNumber(executable.size()) +
                             " bytes) is too large for this image");
    }
    const selffile::Placement placement = selffile::placeInFile(static_cast<uint32_t>(totalBytes));
    if (selffile::judge(totalBytes, executable.data() + executable.size() - format::TrailerBytes) !=
            selffile::Verdict::Accepted ||
        placement.imageOffset != executable.size()) {
        return host::failure("internal error: the DOS program would not accept the packed file");
    }

    warnAboutBootSector(image, *format, imagePath);

    TRY(drive::checkOutputNotInUse(outputPath,
                                   {{imageFile.identity, "the image"}, {executableFile.identity, "the executable"}}));
    TRY(host::writeOutput(outputPath, {{executable.data(), executable.size()}, {image.data(), image.size()}},
                          {imageFile.identity, executableFile.identity}));
    std::fprintf(host::reportStreamFor(outputPath), "%s: %s bytes: %s-byte executable and %s image\n",
                 host::shownOutputName(outputPath).c_str(), groupedNumber(totalBytes).c_str(),
                 groupedNumber(executable.size()).c_str(), formatName(*format));
    return cli::ExitSuccess;
}

}  // namespace

int packCommand(int argc, char** argv) {
    cli::Subcommand command("pack", Usage, "; nothing written");
    std::string outputPath, imagePath;
    std::optional<std::string> givenExecutable;
    command.option(outputPath, "output", 'o');
    command.option(givenExecutable, "exe");
    command.operand(imagePath, "IMAGE");
    if (!command.read(argc, argv)) return command.exitStatus();
    if (outputPath.empty()) return command.usageError("no output file given (-o OUT)");
    return command.finish(pack(imagePath, givenExecutable, outputPath));
}
