// mervok extract: writes the diskette image that a self-file carries, exactly the bytes that the
// DOS program would write onto the diskette.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "cli/source_device.h"
#include "drive/in_use.h"
#include "drive/interruption.h"
#include "host/digest.h"
#include "host/output_file.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"
#include "selffile/source_image.h"

#include <cstdio>
#include <string>

namespace {

// The figures agree at 512 bytes a sector: 720, 1,440 and 2,880 sectors are 368,640, 737,280 and
// 1,474,560 bytes. The exit statuses promised at the end are what scripts rely on, so they have to
// change together with the values that the functions below return.
const char Usage[] = "usage: mervok extract FILE -o IMAGE\n"
                     "\n"
                     "Writes the diskette image carried by the self-file FILE to IMAGE: the file's\n"
                     "last 720, 1,440 or 2,880 sectors, as the DOS program would write them. A file\n"
                     "that the DOS program would refuse is refused, and so is a raw diskette image (a\n"
                     "file of exactly 368,640, 737,280 or 1,474,560 bytes): it is the image already.\n"
                     "FILE may also be a diskette drive (a block device of a diskette's size, refused\n"
                     "while mounted read-write): it is read whole, past the page cache, with a\n"
                     "progress bar on a terminal. The report gives the image's SHA-256 and CRC-32.\n"
                     "\n"
                     "  -o, --output IMAGE\n"
                     "                 the image to write; written whole or not at all, never over\n"
                     "                 FILE. A symbolic link is followed and the file it names\n"
                     "                 replaced; a device is refused (use 'mervok write' for a\n"
                     "                 diskette drive), and so is a file in use (a loop device or a\n"
                     "                 mount over it, a process that writes it: as mervok write's\n"
                     "                 target). '-' is standard output, and the report goes to\n"
                     "                 standard error.\n"
                     "  -h, --help     show this text\n"
                     "\n"
                     "A diskette's chunk that cannot be read is read sector by sector, each sector a\n"
                     "few times. To rescue a failing diskette, the sectors that stay unreadable are\n"
                     "zeros in IMAGE and named, and IMAGE is kept all the same (exit status 3): the\n"
                     "one exception to whole or not at all. Ctrl+C, SIGTERM or SIGHUP while reading\n"
                     "leaves no IMAGE.\n"
                     "\n"
                     "Exit status: 0 when IMAGE was written, 1 when FILE was refused or IMAGE could\n"
                     "not be written, 2 for a usage error, 3 IMAGE written with unreadable sectors as\n"
                     "zeros, 130 stopped by Ctrl+C, 143 by SIGTERM, 129 by SIGHUP.\n";

// A diskette drive read whole to IMAGE, its unreadable sectors as zeros.
cli::Outcome extractDrive(const cli::Subcommand& command, const std::string& inputPath, const std::string& outputPath) {
    // Unreadable sectors are no failure here: they are listed in device.unreadable, and the image
    // is written all the same.
    const cli::DeviceImage device = TRY(cli::readDiskDevice(inputPath));
    // The drive's identity is known only once it has been read, so this check cannot move up
    // beside checkOutput in extract().
    TRY(drive::checkOutputNotInUse(outputPath, {{device.identity, "the diskette drive"}}));
    // The drive's identity goes along as an input, which is what keeps the output from being
    // written over it.
    TRY(host::writeOutput(outputPath, {{device.bytes.data(), device.bytes.size()}}, {device.identity}));
    // With '-' as the output, standard output carries the image's bytes, so the stream is chosen
    // by reportStreamFor; printing to stdout directly would mix the report into the image. The
    // digest lines bring their own line ends.
    std::fprintf(host::reportStreamFor(outputPath), "%s: %s image read from %s %s, %s bytes\n%s",
                 host::shownOutputName(outputPath).c_str(), selffile::formatName(*device.format),
                 host::quoted(inputPath).c_str(), device.route.c_str(),
                 host::groupedNumber(device.format->imageBytes).c_str(),
                 host::digestLines(device.bytes.data(), device.bytes.size()).c_str());
    // This comes after the write and the report on purpose: the digests above already describe the
    // image with its zeros, and the message can say that the file is kept. The separate status
    // lets a script tell a rescued image from a complete one.
    if (!device.unreadable.empty()) {
        return command.fail(device.unreadableText() + "; they are zeros in " +
                                host::quoted(host::shownOutputName(outputPath)) + ", which is kept",
                            cli::ExitUnreadable);
    }
    return cli::ExitSuccess;
}

// The image that the self-file (or diskette drive) `inputPath` carries, written to `outputPath`.
cli::Outcome extract(const cli::Subcommand& command, const std::string& inputPath, const std::string& outputPath) {
    // Before the input is read: a name that cannot be written costs nothing.
    TRY(host::checkOutput(outputPath, {}));
    // A drive is split off before loadSourceImage, because its diskette is taken as the image
    // itself, while a file has to be a self-file with the image at its end. The name check above
    // serves both ways.
    if (cli::namesBlockDevice(inputPath)) return extractDrive(command, inputPath, outputPath);
    // SourceKinds::SelfFile narrows what is accepted: a file of exactly 368,640 bytes, for
    // example, is a raw image and is refused.
    const selffile::SourceImage source = TRY(selffile::loadSourceImage(inputPath, selffile::SourceKinds::SelfFile));
    // Like the drive's check, this needs the identity that loading has just given, and it has to
    // pass before anything is written.
    TRY(drive::checkOutputNotInUse(outputPath, {{source.identity, "the self-file"}}));
    TRY(host::writeOutput(outputPath, {{source.bytes.data(), source.bytes.size()}}, {source.identity}));
    // Both numbers describe the carried image and not the self-file: the size is the format's, and
    // the digests are taken over the same bytes that were just written.
    std::fprintf(host::reportStreamFor(outputPath), "%s: %s image, %s bytes\n%s",
                 host::shownOutputName(outputPath).c_str(), selffile::formatName(*source.format),
                 host::groupedNumber(source.format->imageBytes).c_str(),
                 host::digestLines(source.bytes.data(), source.bytes.size()).c_str());
    return cli::ExitSuccess;
}

}  // namespace

// The options and operands are bound to the local strings first and filled in by read(), so the
// strings have to be declared before the binding and must outlive it.
int extractCommand(int argc, char** argv) {
    cli::Subcommand command("extract", Usage, "; nothing written");
    std::string outputPath, inputPath;
    command.option(outputPath, "output", 'o');
    command.operand(inputPath, "FILE");
    // False means that there is nothing left to do, and the exit status is already settled.
    if (!command.read(argc, argv)) return command.exitStatus();
    // An output given as an empty string is treated like one not given at all. The test sits here
    // because -o is registered as an option, though this command cannot work without it.
    if (outputPath.empty()) return command.usageError("no output file given (-o IMAGE)");
    // extract() gives either a status or an error; finish() makes the process's exit status of
    // both.
    return command.finish(extract(command, inputPath, outputPath));
}
