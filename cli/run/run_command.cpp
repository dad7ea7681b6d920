// mervok run [OPTIONS] PROGRAM.EXE [ARGS...]: runs a DOS program in the project's DOS machine.
#include "cli/commands.h"
#include "cli/run/option_text.h"
#include "cli/subcommand.h"

#include "cpu/run_program.h"
#include "cpu/terminal.h"
#include "drive/in_use.h"
#include "drive/storage_map.h"
#include "host/descriptor.h"
#include "host/report_text.h"
#include "machine/dos_errors.h"
#include "machine/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed as it stands by Subcommand::read for -h and --help, through fputs, so a percent sign in
// it would need no doubling. The defaults it quotes (DOS 5.0, 67108864 trace bytes, 386, 100000000
// instructions) are not set in runCommand, which leaves those fields alone unless the option is
// given. A changed default therefore needs a change here as well, and so does an option added to
// or taken from the declarations below.
const char Usage[] = "usage: mervok run [OPTIONS] PROGRAM.EXE [ARGS...]\n"
                     "\n"
                     "Runs a DOS program in the project's DOS machine. ARGS, joined with single\n"
                     "blanks, are its command line. Drive C: is a host folder, drives A: and B: are\n"
                     "diskette image files.\n"
                     "\n"
                     "Options (before PROGRAM.EXE):\n"
                     "  --dir DIR             host folder that is drive C: (default: the program's\n"
                     "                        folder); PROGRAM.EXE must lie inside it\n"
                     "  --cwd DOSPATH         current directory on drive C: (default C:\\)\n"
                     "  --dos-version X.Y     DOS version that the program sees (default 5.0)\n"
                     "  --drive-a IMAGE       diskette image file for drive A: (360 KB, 720 KB or\n"
                     "                        1.44 MB), written in place; one that you may not\n"
                     "                        write is a write-protected diskette\n"
                     "                        ('mervok format' makes a blank one)\n"
                     "  --drive-b IMAGE       diskette image file for drive B:\n"
                     "  --write-protect a|b[=STATUS]\n"
                     "                        every disk write to that drive fails with STATUS\n"
                     "                        (default 0300h, BIOS status 03h with device error\n"
                     "                        00h; FreeDOS reports 8100h)\n"
                     "  --empty a|b           the drive exists but holds no diskette: a request for\n"
                     "                        it (21h/36h) runs DOS's critical-error prompt (below)\n"
                     "  --insert a|b=N        the drive's image (--drive-a, --drive-b) goes in after\n"
                     "                        the N-th key has been read, as a user inserts a\n"
                     "                        diskette; the drive is empty until then\n"
                     "  --keys TEXT           the keys typed: \\r Enter, \\e Esc, \\n, \\t, \\0, \\xHH\n"
                     "                        any code, \\\\ a backslash; without it, the terminal on\n"
                     "                        standard input\n"
                     "  --fail KIND=VALUE     make a DOS service fail (repeatable):\n"
                     "                          alloc=CODE          every 21h/48h fails with CODE\n"
                     "                          open=CODE           every 21h/3Dh fails with CODE\n"
                     "                          seek-end=CODE       21h/42h from the end fails\n"
                     "                          seek=CODE           21h/42h from the start fails\n"
                     "                          read#N=CODE         the N-th 21h/3Fh fails (N from 1)\n"
                     "                          read#N=short:BYTES  the N-th 21h/3Fh gives only BYTES\n"
                     "                          write#N=STATUS      N-th INT 26h fails, writes nothing\n"
                     "                          diskfree=invalid    21h/36h reports an invalid drive\n"
                     "                        numbers are decimal, or hexadecimal as 0x0300 or\n"
                     "                        0300h\n"
                     "  --trace FILE          one line per DOS service call into FILE\n"
                     "  --trace-limit BYTES   FILE grows to at most BYTES (default 67108864,\n"
                     "                        64 MiB); one line then says where it was cut, and\n"
                     "                        the run goes on untraced\n"
                     "  --raw                 output bytes unchanged even on a terminal (no code\n"
                     "                        page 437 to UTF-8)\n"
                     "  --utf8                code page 437 to UTF-8 even into a pipe or a file\n"
                     "  --cpu 8086|286|386    the CPU as PUSHF shows it (default 386)\n"
                     "  --max-instructions N  the run's budget (default 100000000), spent by the\n"
                     "                        program's instructions and the host work of its DOS\n"
                     "                        calls (below)\n"
                     "  -h, --help            show this help\n"
                     "\n"
                     "The budget: every instruction costs 1 (a REP string instruction 1 per\n"
                     "repetition), and every DOS call 10 more for each byte of host work it did:\n"
                     "each byte displayed or read from a file, 512 for each diskette sector written\n"
                     "(or read: 21h/36h reads the boot sector and a FAT), 32 for each directory\n"
                     "entry listed to find a file, 16 for each memory control block looked at. A\n"
                     "call is charged once it is done, and the program is stopped once the budget\n"
                     "is spent: a budget of N lets out about N/10 bytes (standard output and\n"
                     "diskette images together) and the call that spent the rest. The default\n"
                     "bounds a run to about 10 MB and a few seconds. A wait for a key costs\n"
                     "nothing.\n"
                     "\n"
                     "Keys from the terminal reach the program one by one, Ctrl+C, Ctrl+Z and\n"
                     "Ctrl+\\ among them (they are DOS keys). Ctrl+] is the host key (a first line\n"
                     "on standard error says so): during a key wait it ends the run with exit\n"
                     "status 130, the diskette images as the program left them.\n"
                     "\n"
                     "Critical errors: a request for a drive that is given but empty writes, to the\n"
                     "program's standard output (the machine's one console output; a real DOS\n"
                     "writes to the screen),\n"
                     "  No diskette in drive A:\n"
                     "  Abort, Retry, Ignore, Fail (A/R/I/F)?\n"
                     "and reads the next key: F or I answers \"invalid drive\", R asks the drive\n"
                     "again, A ends the program with exit code 0 (as FreeDOS does); other keys\n"
                     "repeat the question. A drive that is not given at all is an invalid drive at\n"
                     "once.\n"
                     "\n"
                     "Exit status: the program's exit code; 125 when the machine stops the program\n"
                     "(an unsupported service, an invalid instruction, a spent budget, a malformed\n"
                     "executable, no key left to read, a trace file that cannot be written) or the\n"
                     "CPU emulator crashes; 130 when the host key ended the run; 2 for a bad\n"
                     "command line, also a --trace FILE that is the program, a diskette image, the\n"
                     "--dir folder or a block device, and a diskette image that is the program, the\n"
                     "other drive's image, a block device, not of a diskette's size or, unless\n"
                     "write-protected, in use on the host (behind a loop device, mounted or not; an\n"
                     "active swap file; anything else that reaches its bytes, as for mervok write's\n"
                     "target), and a trace file in use in the same way: each is left as it is. A\n"
                     "diskette image that is written carries QEMU's image lock while the program\n"
                     "runs.\n";

// An image that the user may read but not write (its mode, a read-only file system) is a
// write-protected diskette, as a diskette with its tab open is: its drive answers every write
// with its status, and standard error says why.
void protectReadOnlyImages(machine::Options& options) {
    // Index 0 is drive A: and index 1 drive B:, the numbering that cli::parseDriveLetter gives and
    // that every per-drive array in the options shares.
    for (unsigned drive = 0; drive < 2; ++drive) {
        const std::string& path = options.driveImages[drive];
        // A drive that --write-protect already covers is skipped: it keeps the status the user
        // chose, and no message is printed for it.
        if (path.empty() || options.writeProtected[drive]) continue;
        // The kernel is asked by a trial open instead of looking at the mode bits, so a read-only
        // mount counts too, and a user whose rights override the mode bits still gets a writable
        // diskette. O_NONBLOCK keeps the open from waiting when the path turns out to be something
        // like a FIFO.
        const host::Result<host::Descriptor> writable = host::Descriptor::open(path, O_RDWR | O_NONBLOCK);
        // EACCES and EROFS alone mean "there, but not writable". Another error, such as ENOENT for
        // a mistyped name, must not turn the drive into a write-protected one, so it is left for
        // the machine's own open to report.
        if (writable || (writable.error().systemError != EACCES && writable.error().systemError != EROFS)) continue;
        // An image with mode 0444 fails the first open with EACCES but passes this one, and
        // becomes write-protected. With mode 0000 an ordinary user fails both, so there is no
        // diskette to protect.
        if (!host::Descriptor::open(path, O_RDONLY | O_NONBLOCK)) continue;  // the machine says why
        // The flag is all that changes here: writeProtectStatus stays at what the options already
        // hold, as no STATUS was given for this drive.
        options.writeProtected[drive] = true;
        std::fprintf(stderr, "mervok run: %s may not be written (%s): drive %c: is write-protected\n",
                     host::quoted(path).c_str(), std::strerror(writable.error().systemError), char('A' + drive));
    }
}

}  // namespace

// Works in three stages: the declarations and command.read fill `options` and `settings`; then the
// image and trace checks are hung into `options` as callbacks; then cpu::runProgram does the run,
// and its ending is turned into a message and an exit status. Nothing is opened or run before the
// whole command line has been accepted.
int runCommand(int argc, char** argv) {
    // The options end at the program's name: what follows is the program's own command line.
    cli::Subcommand command("run", Usage, "", cli::OptionsEnd::AtFirstOperand);
    // These two are captured by reference in the option handlers below, and `options` also in the
    // callbacks that it carries itself. They have to stay in place until runProgram has returned;
    // a copy of `options` would still have callbacks that look at this one.
    machine::Options options;
    cpu::Settings settings;
    // Each option goes into the machine's options or the CPU's settings as it is read.
    const auto into = [](auto& field, auto parse) {
        // `field` is captured by reference and refers to the caller's variable, not to the
        // parameter, so the handler stays valid after `into` has returned. `parse` is copied. On a
        // parse error TRY returns the error before the assignment, and the field keeps its
        // default.
        return [&field, parse](const std::string& value) -> host::Status {
            field = TRY(parse(value));
            return {};
        };
    };
    command.option(options.directory, "dir");
    command.option(options.currentDirectory, "cwd");
    command.option("dos-version", '\0', into(options.version, cli::parseDosVersion));
    command.option(options.driveImages[0], "drive-a");
    command.option(options.driveImages[1], "drive-b");
    // "a" protects drive 0 with the default status, "b=8100h" protects drive 1 with 0x8100. The
    // maximum of 0xFFFF makes the cast to uint16_t lossless. Both drives can be protected by
    // giving the option twice; for the same drive the later status wins.
    command.option("write-protect", '\0', [&options](const std::string& value) -> host::Status {
        const cli::DriveNumber protection =
            TRY(cli::parseDriveNumber(value, 0xFFFF, machine::disk_status::WriteProtected, "write protection"));
        // The status is what a failing write reports, so 0, which names no error, is refused.
        if (protection.number == 0) return host::failure("--write-protect needs a status other than 0");
        options.writeProtected[protection.drive] = true;
        options.writeProtectStatus[protection.drive] = uint16_t(protection.number);
        return {};
    });
    command.option("empty", '\0', [&options](const std::string& value) -> host::Status {
        options.emptyDrive[TRY(cli::parseDriveLetter(value))] = true;
        return {};
    });
    // With std::nullopt there is no default count, unlike --write-protect: N has to be written.
    // "a=3" stores 3 for drive 0, so its image goes in after the third key has been read. Counting
    // starts at 1, hence the refusal of 0.
    command.option("insert", '\0', [&options](const std::string& value) -> host::Status {
        const cli::DriveNumber insertion = TRY(cli::parseDriveNumber(value, 0xFFFF, std::nullopt, "insertion"));
        if (insertion.number == 0) return host::failure("--insert counts keys from 1");
        options.insertAfterKey[insertion.drive] = unsigned(insertion.number);
        return {};
    });
    command.option("keys", '\0', into(options.keys, cli::parseKeys));
    // Adds to the fault plan instead of replacing it, so that several --fail options work
    // together.
    command.option("fail", '\0', [&options](const std::string& value) { return cli::addFault(options.faults, value); });
    command.option(options.traceFile, "trace");
    command.option("trace-limit", '\0', [&options](const std::string& value) -> host::Status {
        // UINT64_MAX / 2 is 2^63 - 1, so an accepted limit also fits a signed 64-bit integer. Zero
        // is accepted here, while --max-instructions refuses it.
        options.traceLimitBytes = TRY(cli::parseNumber(value, UINT64_MAX / 2, "trace limit"));
        return {};
    });
    // --raw and --utf8 set the same field, so with both on the command line the later one decides.
    // With neither, the console mode keeps its default.
    command.flag("raw", '\0', [&options] {
        options.console = machine::ConsoleMode::Raw;
        return host::Status{};
    });
    command.flag("utf8", '\0', [&options] {
        options.console = machine::ConsoleMode::Utf8;
        return host::Status{};
    });
    command.option("cpu", '\0', into(settings.model, cli::parseCpuModel));
    command.option("max-instructions", '\0', [&settings](const std::string& value) -> host::Status {
        settings.maxInstructions = TRY(cli::parseNumber(value, UINT64_MAX / 2, "instruction count"));
        // The zero is already stored when it is refused, which does no harm: the failed status
        // makes command.read return false, and the settings are never used.
        if (settings.maxInstructions == 0) return host::failure("--max-instructions must be at least 1");
        return {};
    });
    // Option reading stops at the program's name, so in "--cpu 286 GAME.EXE -h /S" the -h is not a
    // request for help: "-h" and "/S" both go into options.arguments. Options for mervok itself
    // have to stand before the name.
    command.operand(options.programPath, "DOS program");
    command.remainingOperands(options.arguments);
    // False also covers --help, where the exit status is success; for a bad command line the
    // message has already been printed.
    if (!command.read(argc, argv)) return command.exitStatus();
    // The trace goes to its file or nowhere: nothing here reads the outcome's lines.
    options.keepTraceLines = false;

    // The diskette images are written in place: each is checked on the file that the machine
    // opened, before the program runs, as `mervok write` checks its target. It must not be the
    // program or the other drive's image; unless write-protected (then it is only read), nothing
    // else on the host may use it either (a loop device backed by it, mounted or not; an active
    // swap file).
    protectReadOnlyImages(options);
    // The files this run uses itself, each with the words that name it in a refusal. The list
    // starts with the program and grows by each image that passes its check, so a second image is
    // held against the first. The callbacks keep a reference to it, so it must live until
    // runProgram has returned.
    std::vector<drive::OwnFile> ownFiles;
    struct stat program {};
    // stat follows symbolic links, so the identity is that of the file itself and another name for
    // it is still recognised. When stat fails there is no entry, and the failure is left to
    // runProgram, which has to load the program.
    if (::stat(options.programPath.c_str(), &program) == 0)
        ownFiles.push_back({host::FileIdentity::of(program), "the DOS program"});
    options.checkImage = [&options, &ownFiles](int descriptor, unsigned driveNumber) {
        // Looked up when the callback runs, so it sees the protection from --write-protect as well
        // as that from protectReadOnlyImages. A protected image is checked, and locked, for
        // reading.
        const drive::Access access = options.writeProtected[driveNumber] ? drive::Access::Read : drive::Access::Write;
        // The image lock first, so that a PC emulator or another mervok started meanwhile is kept out.
        drive::lockImage(descriptor, access == drive::Access::Write);
        // The image is not in ownFiles yet; added before this check, it would be compared with
        // itself. If one file is given for both drives, the first check adds it as "the image of
        // drive A:", and the second is then held against that entry.
        const host::Status checked =
            drive::checkNotInUse(descriptor, options.driveImages[driveNumber], access, ownFiles);
        if (!checked) throw machine::ConfigurationError("diskette image " + checked.error().message);
        struct stat image {};
        // fstat on the machine's descriptor, not stat on the path: the identity belongs to the
        // file that is really open, even if the name has come to mean another file since.
        if (::fstat(descriptor, &image) == 0)
            ownFiles.push_back(
                {host::FileIdentity::of(image), std::string("the image of drive ") + char('A' + driveNumber) + ":"});
    };
    // The trace file is emptied and written: nothing else may use it either.
    options.checkTraceFile = [&options, &ownFiles](int descriptor) {
        // Held against ownFiles as it stands at this moment, so the images have to be checked
        // before the trace file. The trace file adds no entry of its own. The check has to pass
        // before the file is emptied, or a mistaken --trace name would cost the user that file's
        // contents.
        const host::Status checked =
            drive::checkNotInUse(descriptor, options.traceFile, drive::Access::Write, ownFiles);
        if (!checked) throw machine::ConfigurationError("trace file " + checked.error().message);
    };

    // Keys from the terminal: the way out is said first, as terminal tools say their escape key.
    if (!options.keys && ::isatty(STDIN_FILENO) == 1) {
        // On standard error, so that standard output carries the program's own bytes. With --keys,
        // or with standard input from a pipe or file, no key comes from a terminal and the line is
        // left out.
        std::fprintf(stderr, "mervok run: host key is %s ('^]'): it ends the run while the program waits for a key\n",
                     cpu::HostKeyName);
    }
    // The callbacks set above run inside this call, and refuse a file by throwing
    // machine::ConfigurationError.
    const cpu::RunResult outcome = cpu::runProgram(options, settings);
    // The program's own output comes first, whatever the machine says after it.
    std::fflush(stdout);
    // Endings other than Exited return from here with one line on standard error. SetupError takes
    // the fixed status of a bad command line from usageError; the others pass on the status that
    // the run chose.
    switch (outcome.ending) {
    case cpu::Ending::SetupError: return command.usageError(outcome.message);
    case cpu::Ending::MachineFault: return command.fail("machine fault: " + outcome.message, outcome.exitStatus);
    case cpu::Ending::EmulatorCrash: return command.fail(outcome.message, outcome.exitStatus);
    case cpu::Ending::TraceFailed:
        return command.fail(outcome.message + "; the program was stopped there", outcome.exitStatus);
    case cpu::Ending::Interrupted:
        return command.fail(outcome.message + "; the diskette images are as the program left them", outcome.exitStatus);
    case cpu::Ending::Exited: break;
    }
    // The program's own exit code. It may be 125 or 130 too, so the status alone does not tell
    // such a program from a stopped run; the line on standard error does, since nothing is printed
    // for a normal exit here.
    return outcome.exitStatus;
}
