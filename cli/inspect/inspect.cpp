// mervok inspect: tells what it was given. A self-file: what the DOS program will decide of it
// (format by size, trailer, verdict) and what the carried image holds (boot sector, label, root
// directory). A raw diskette image, in a file or a diskette drive: what it holds. Anything else:
// one line that says what it is.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "cli/inspect/inspection.h"
#include "cli/source_device.h"

#include <cstdio>
#include <string>

namespace {

const char Usage[] =
    "usage: mervok inspect [--json] FILE\n"
    "\n"
    "Tells what FILE is. A self-file: what the DOS program decides of it, its size, the\n"
    "format chosen by that size, where the trailer is looked for and whether it is\n"
    "there, and where the image begins; then the carried image: its boot sector,\n"
    "volume label and, for FAT12, its root directory, with the image's SHA-256 and\n"
    "CRC-32. A raw diskette image of 368,640, 737,280 or 1,474,560 bytes, a file or a\n"
    "diskette drive (a block device, read whole past the page cache): the same of the\n"
    "image, and that 'mervok pack' makes a self-file of it. Anything else: one line\n"
    "with its size and first bytes. FILE is refused while something may write it (a\n"
    "read-write mount, another process writing it, an image lock for writing).\n"
    "\n"
    "  --json         the same facts as one JSON object on standard output\n"
    "  -h, --help     show this text\n"
    "\n"
    "Exit status: 0 for a self-file that the DOS program would accept and for a raw\n"
    "image, 1 for a self-file that it would refuse, for anything else and when FILE\n"
    "cannot be read, 2 for a usage error, 130 stopped by Ctrl+C.\n";

} // namespace

int inspectCommand(int argc, char** argv) {
    cli::Subcommand command("inspect", Usage);
    bool json = false;
    std::string path;
    command.flag(json, "json");
    command.operand(path, "FILE");
    if (!command.read(argc, argv)) return command.exitStatus();

    const host::Result<inspect::Inspection> inspection = inspect::inspectPath(path);
    if (!inspection) {
        if (inspection.error().systemError == cli::DeviceReadInterrupted) {
            return command.fail(inspection.error().message, cli::ExitInterrupted);
        }
        return command.refuse(inspection.error().message);
    }
    if (json) {
        inspect::writeJson(*inspection);
    } else {
        inspect::writeText(*inspection);
    }
    const bool good = inspection->kind == inspect::Kind::Image ||
                      (inspection->kind == inspect::Kind::SelfFile &&
                       inspection->examination.verdict == selffile::Verdict::Accepted);
    return good ? cli::ExitSuccess : cli::ExitRefused;
}
