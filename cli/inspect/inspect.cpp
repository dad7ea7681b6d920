// mervok inspect: tells what it was given. A self-file: what the DOS program will decide of it
// (format by size, trailer, verdict) and what the carried image holds (boot sector, label, root
// directory). A raw diskette image, in a file or a diskette drive: what it holds. Anything else:
// one line that says what it is.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "cli/inspect/inspection.h"
#include "cli/source_device.h"
#include "drive/interruption.h"

#include <cstdio>
#include <string>

namespace {

const char Usage[] = "usage: mervok inspect [--json] FILE\n"
                     "\n"
                     "Tells what FILE is. A self-file: what the DOS program decides of it, its size,\n"
                     "the format chosen by that size, where the trailer is looked for and whether it\n"
                     "is there, and where the image begins; then the carried image: its boot sector,\n"
                     "volume label and, for FAT12, its root directory, with the image's SHA-256 and\n"
                     "CRC-32. A raw diskette image of 368,640, 737,280 or 1,474,560 bytes, a file or\n"
                     "a diskette drive (a block device, read whole past the page cache; refused while\n"
                     "it is mounted read-write): the same of the image, and that 'mervok pack' makes\n"
                     "a self-file of it. A diskette of a format that MERVOK knows but does not carry\n"
                     "(1.2 MB, 2.88 MB): one line that says so. A boot sector that gives no FAT\n"
                     "layout: only its first bytes and its signature. Anything else: one line with\n"
                     "its size and first bytes.\n"
                     "FILE is refused while something may write it (a read-write mount, another\n"
                     "process writing it, an image lock for writing).\n"
                     "\n"
                     "  --json         the same facts as one JSON object on standard output\n"
                     "  -h, --help     show this text\n"
                     "\n"
                     "Exit status: 0 for a self-file that the DOS program would accept and for a raw\n"
                     "image, 1 for a self-file that it would refuse, for anything else and when FILE\n"
                     "cannot be read, 2 for a usage error, 3 when sectors of a diskette drive are\n"
                     "unreadable (each is read sector by sector, a few times; the report shows zeros\n"
                     "there and names them), 130 stopped by Ctrl+C, 143 by SIGTERM, 129 by SIGHUP.\n";

// The report of what `path` holds, as text or JSON; its exit status says whether the DOS
// program would take it.
cli::Outcome report(const std::string& path, bool json) {
    const inspect::Inspection inspection = TRY(inspect::inspectPath(path));
    if (json) {
        inspect::writeJson(inspection);
    } else {
        inspect::writeText(inspection);
    }
    if (!inspection.unreadable.empty()) {
        std::fprintf(stderr, "mervok inspect: %s (zeros in their place above)\n", inspection.unreadableText.c_str());
        return cli::ExitUnreadable;
    }
    const bool good =
        inspection.kind == inspect::Kind::Image ||
        (inspection.kind == inspect::Kind::SelfFile && inspection.examination.verdict == selffile::Verdict::Accepted);
    return good ? cli::ExitSuccess : cli::ExitRefused;
}

}  // namespace

int inspectCommand(int argc, char** argv) {
    cli::Subcommand command("inspect", Usage);
    bool json = false;
    std::string path;
    command.flag(json, "json");
    command.operand(path, "FILE");
    if (!command.read(argc, argv)) return command.exitStatus();
    return command.finish(report(path, json));
}
