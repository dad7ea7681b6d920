// mervok format: a blank formatted diskette of the layout that MERVOK.EXE's diskette check expects,
// on a diskette drive (low-level on the floppy controller) or as an image file.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include "cli/diskette_format.h"
#include "cli/source_device.h"
#include "cli/target_question.h"
#include "drive/blank_diskette.h"
#include "drive/drives.h"
#include "drive/in_use.h"
#include "drive/interruption.h"
#include "drive/target.h"
#include "host/output_file.h"
#include "host/report_text.h"
#include "selffile/disk_format.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

using host::quoted;

// Three sizes are accepted, and sizeOf() takes them from the format table, so a change of that
// table has to be followed in this text and in the messages below that name 360, 720 and 1440.
const char Usage[] = "usage: mervok format [--yes] TARGET [SIZE]\n"
                     "\n"
                     "Makes TARGET a blank formatted diskette: an empty FAT12 file system of exactly\n"
                     "the layout that MERVOK.EXE's diskette check expects, a new volume serial, and a\n"
                     "boot sector that says that this diskette does not start a PC.\n"
                     "\n"
                     "  TARGET         a drive on the floppy controller (/dev/fd0): every track is\n"
                     "                 low-level formatted and read back, then the file system goes\n"
                     "                 on; a USB floppy drive or another block device of the size: the\n"
                     "                 file system only (a USB floppy drive's low-level format needs\n"
                     "                 the UFI FORMAT UNIT command); an image file: created or\n"
                     "                 replaced, whole or not at all\n"
                     "  SIZE           360, 720 or 1440 (KB); without it the diskette's own size, else\n"
                     "                 the drive's (a 1.2 MB drive: 360, a 2.88 MB drive: 1440); an\n"
                     "                 image file that does not exist yet needs it\n"
                     "  -y, --yes      format a TARGET that holds files, another file system, or that\n"
                     "                 is no diskette drive (a loop device, a disk) without asking\n"
                     "  -h, --help     show this text\n"
                     "\n"
                     "TARGET is refused as 'mervok write' refuses it: in use, write-protected, not of\n"
                     "the size. A SIZE that the drive cannot take (1440 in a 5.25-inch drive) is\n"
                     "refused. On a terminal a progress bar shows on standard error; Ctrl+C,\n"
                     "SIGTERM or SIGHUP stops after the track in progress.\n"
                     "\n"
                     "Exit status: 0 formatted, 1 refused, 2 bad command line, 3 a track did not\n"
                     "format or read back (named by cylinder and head), or the file system could not\n"
                     "be written, 130 stopped by Ctrl+C, 143 by SIGTERM, 129 by SIGHUP.\n";

// Compares text and not numbers: each format's bytes are divided by 1,024 and written in decimal,
// so 737,280 gives "720". Only that exact spelling matches; "0720" and "720K" are refused.
host::Result<const format::DiskFormat*> sizeOf(const std::string& text) {
    // The loop variable has to stay a reference: its address is returned, and the address of a
    // copy would be dead once the loop moved on.
    for (const format::DiskFormat& diskFormat : format::DiskFormats) {
        if (text == std::to_string(diskFormat.imageBytes / 1024)) return &diskFormat;
    }
    return host::failure("SIZE " + quoted(text) + " is none of 360, 720 and 1440");
}

// An image file: created, or replaced whole.
cli::Outcome formatImageFile(const std::string& path, const format::DiskFormat* wanted, bool yes) {
    // Stays empty: the blank image is built from no input file, so there is none for writeOutput
    // to protect.
    std::vector<host::FileIdentity> inputs;
    struct stat named;
    // stat follows a symbolic link, so a link to a regular file is checked as that file. Where
    // nothing exists yet there is nothing to lose, and the questions below are skipped.
    if (::stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)) {
        // An existing file: not in use, and not holding files without a yes.
        const drive::Target target = TRY(drive::Target::open(path, drive::Access::Write));
        // The check gets the descriptor as well as the name, so it can judge the file that was
        // really opened.
        TRY(drive::checkNotInUse(target.descriptor().get(), path, drive::Access::Write, {}));
        // A SIZE on the command line wins over the file's own size. Without it, a file of 737,280
        // bytes becomes a blank 720 KB image; with 1440 the same file is replaced by one of
        // 1,474,560 bytes.
        if (wanted == nullptr) wanted = selffile::formatByImageSize(target.bytes());
        if (wanted == nullptr) {
            return host::failure(quoted(path) + " has " + host::groupedNumber(target.bytes()) +
                                 " bytes, no diskette's size; give SIZE (360, 720 or 1440)");
        }
        // A failure to read the contents ends the command here, unlike for a block device, where
        // it is tolerated.
        const drive::Contents contents = TRY(target.contents());
        TRY(cli::confirmTarget("format", "Format it?", "--yes formats it", target, contents, yes));
        // The answer may have taken the user's time: what began to use the file meanwhile
        // refuses it still.
        if (!yes) TRY(drive::checkNotInUse(target.descriptor().get(), path, drive::Access::Write, {}));
    }
    // Made once and used twice: the serial in the boot sector and the one in the printed line have
    // to be the same.
    const uint32_t serial = drive::newVolumeSerial();
    const std::vector<uint8_t> image = drive::blankDisketteImage(*wanted, serial);
    TRY(host::writeOutput(path, {{image.data(), image.size()}}, inputs));
    std::printf("%s\n", cli::formattedLine(path, *wanted, serial).c_str());
    return cli::ExitSuccess;
}

// A block device: low-level formatted where it is a drive of the floppy controller, then given
// its file system.
cli::Outcome formatBlockDevice(const cli::Subcommand& command, const std::string& path,
                               const format::DiskFormat* wanted, bool yes) {
    // `target` below is only a reference into this object, so `opened` has to live until the
    // formatting is done.
    const cli::FormatTarget opened = TRY(cli::openForFormat(path));
    const drive::Target& target = opened.target;
    TRY(drive::checkNotInUse(target.descriptor().get(), path, drive::Access::Write, {}));
    // Planning comes before the question, so a SIZE that the drive cannot take is refused without
    // first asking the user anything.
    cli::FormatPlan plan = TRY(cli::planFormat(target, wanted));
    // planFormat sees only the target, so what openForFormat noted in `unread` is carried over by
    // hand.
    plan.unread = opened.unread;
    std::printf("%s\n", cli::formatTargetLine(opened).c_str());
    // Standard output is buffered when it goes to a pipe or a file; without the flush this line
    // could appear after the question or the progress that it introduces.
    std::fflush(stdout);
    // Deliberately without TRY: a diskette that was never formatted may have no readable contents,
    // and it must still be possible to format it. An error becomes empty Contents in the question
    // below.
    const host::Result<drive::Contents> contents = target.contents();
    TRY(cli::confirmTarget("format", "Format it?", "--yes formats it", target, contents ? *contents : drive::Contents{},
                           yes));
    // Time passes only while a question waits for its answer, so with --yes the first check is
    // enough.
    if (!yes) TRY(drive::checkNotInUse(target.descriptor().get(), path, drive::Access::Write, {}));

    // Has to be a named variable: it works until the function returns, and a temporary would end
    // on this very line. It starts after the question, so it covers the formatting and not the
    // wait for an answer.
    const drive::InterruptionGuard guard;
    const uint32_t serial = drive::newVolumeSerial();
    const int status = cli::formatDevice(command, target, plan, serial);
    // Any other status goes back as it is, so the line that reports a formatted diskette is
    // printed for a complete one only.
    if (status != cli::ExitSuccess) return status;
    std::printf("%s\n", cli::formattedLine(path, *plan.format, serial).c_str());
    return cli::ExitSuccess;
}

}  // namespace

// SIZE is turned into a format first, then the kind of TARGET picks the function that does the
// work. `wanted` stays null when no SIZE was given, and both functions read null as "find the size
// yourself".
int formatCommand(int argc, char** argv) {
    cli::Subcommand command("format", Usage, "; nothing written");
    bool yes = false;
    std::string path, sizeText;
    command.flag(yes, "yes", 'y');
    command.operand(path, "TARGET");
    command.optionalOperand(sizeText, "SIZE");
    if (!command.read(argc, argv)) return command.exitStatus();
    const format::DiskFormat* wanted = nullptr;
    if (!sizeText.empty()) {
        // A wrong SIZE is reported as a usage error, status 2, and not as a refused target, so the
        // error is unpacked here instead of being passed to finish().
        const host::Result<const format::DiskFormat*> size = sizeOf(sizeText);
        if (!size) return command.usageError(size.error().message);
        wanted = *size;
    }
    if (!cli::namesBlockDevice(path)) {
        struct stat named;
        // The same test as in formatImageFile, made early so that a missing SIZE counts as a usage
        // error. An existing regular file may do without SIZE, since its own length can give the
        // format.
        const bool existing = ::stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode);
        if (!existing && wanted == nullptr) return command.usageError("a new image file needs SIZE (360, 720 or 1440)");
        return command.finish(formatImageFile(path, wanted, yes));
    }
    return command.finish(formatBlockDevice(command, path, wanted, yes));
}
