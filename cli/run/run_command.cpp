// mervok run [OPTIONS] PROGRAM.EXE [ARGS...]: runs a DOS program in the project's DOS machine.
#include "cli/commands.h"
#include "cli/run/option_text.h"
#include "cli/subcommand.h"

#include "cpu/run_program.h"
#include "drive/in_use.h"
#include "drive/storage_map.h"
#include "machine/dos_errors.h"
#include "machine/errors.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: mervok run [OPTIONS] PROGRAM.EXE [ARGS...]\n"
    "\n"
    "Runs a DOS program in the project's DOS machine. ARGS, joined with single blanks, are its\n"
    "command line. Drive C: is a host folder, drives A: and B: are diskette image files.\n"
    "\n"
    "Options (before PROGRAM.EXE):\n"
    "  --dir DIR             host folder that is drive C: (default: the program's folder);\n"
    "                        PROGRAM.EXE must lie inside it\n"
    "  --cwd DOSPATH         current directory on drive C: (default C:\\)\n"
    "  --dos-version X.Y     DOS version that the program sees (default 5.0)\n"
    "  --drive-a IMAGE       diskette image for drive A: (360 KB, 720 KB or 1.44 MB), written in place\n"
    "  --drive-b IMAGE       diskette image for drive B:\n"
    "  --write-protect a|b[=STATUS]\n"
    "                        every disk write to that drive fails with STATUS (default 0300h,\n"
    "                        BIOS status 03h with device error 00h; FreeDOS reports 8100h)\n"
    "  --empty a|b           the drive exists but holds no diskette: a request for it (21h/36h)\n"
    "                        runs DOS's critical-error prompt (below)\n"
    "  --insert a|b=N        the drive's image (--drive-a, --drive-b) goes in after the N-th key\n"
    "                        has been read, as a user inserts a diskette; the drive is empty until\n"
    "                        then\n"
    "  --keys TEXT           the keys typed: \\r Enter, \\e Esc, \\n, \\t, \\0, \\xHH any code, \\\\ a\n"
    "                        backslash; without it, the terminal on standard input\n"
    "  --fail KIND=VALUE     make a DOS service fail (repeatable):\n"
    "                          alloc=CODE, open=CODE       every 21h/48h, 21h/3Dh fails with CODE\n"
    "                          seek-end=CODE, seek=CODE    21h/42h from the end, from the start\n"
    "                          read#N=CODE                 the N-th 21h/3Fh fails (N from 1)\n"
    "                          read#N=short:BYTES          the N-th 21h/3Fh delivers only BYTES\n"
    "                          write#N=STATUS              the N-th INT 26h fails, writing nothing\n"
    "                          diskfree=invalid            21h/36h reports an invalid drive\n"
    "                        numbers are decimal, or hexadecimal as 0x0300 or 0300h\n"
    "  --trace FILE          one line per DOS service call into FILE\n"
    "  --trace-limit BYTES   FILE grows to at most BYTES (default 67108864, 64 MiB); one line\n"
    "                        then says where it was cut, and the run goes on untraced\n"
    "  --raw                 output bytes unchanged even on a terminal (no code page 437 to UTF-8)\n"
    "  --utf8                code page 437 to UTF-8 even into a pipe or a file\n"
    "  --cpu 8086|286|386    the CPU as PUSHF shows it (default 386)\n"
    "  --max-instructions N  the run's budget (default 100000000), spent by the program's\n"
    "                        instructions and the host work of its DOS calls (below)\n"
    "  -h, --help            show this help\n"
    "\n"
    "The budget: every instruction costs 1 (a REP string instruction 1 per repetition), and\n"
    "every DOS call 10 more for each byte of host work it did: each byte displayed or read\n"
    "from a file, 512 for each diskette sector written (or read: 21h/36h reads the boot sector\n"
    "and a FAT), 32 for each directory entry listed to find a file, 16 for each memory control\n"
    "block looked at. A call is charged once it is done, and the program is stopped once the\n"
    "budget is spent: a budget of N lets out about N/10 bytes (standard output and diskette\n"
    "images together) and the call that spent the rest. The default bounds a run to about\n"
    "10 MB and a few seconds. A wait for a key costs nothing.\n"
    "\n"
    "Keys from the terminal reach the program one by one, Ctrl+C, Ctrl+Z and Ctrl+\\ among\n"
    "them (they are DOS keys). Ctrl+] is the host key: during a key wait it ends the run with\n"
    "exit status 130, the diskette images as the program left them.\n"
    "\n"
    "Critical errors: a request for a drive that is given but empty writes, to the program's\n"
    "standard output (the machine's one console output; a real DOS writes to the screen),\n"
    "  No diskette in drive A:\n"
    "  Abort, Retry, Ignore, Fail (A/R/I/F)?\n"
    "and reads the next key: F or I answers \"invalid drive\", R asks the drive again, A ends the\n"
    "program with exit code 0 (as FreeDOS does); other keys repeat the question. A drive that is\n"
    "not given at all is an invalid drive at once.\n"
    "\n"
    "Exit status: the program's exit code; 125 when the machine stops the program (an\n"
    "unsupported service, an invalid instruction, a spent budget, a malformed executable, no\n"
    "key left to read, a trace file that cannot be written) or the CPU emulator crashes; 130\n"
    "when the host key ended the run; 2 for a bad command line, also a --trace FILE that is\n"
    "the program, a diskette image, the --dir folder or a block device, and a diskette image\n"
    "that is the program, the other drive's image or, unless write-protected, in use on the\n"
    "host (behind a loop device, mounted or not; an active swap file; anything else that\n"
    "reaches its bytes, as for mervok write's target), and a trace file in use in the same\n"
    "way: each is left as it is. A diskette image that is written carries QEMU's image lock\n"
    "while the program runs.\n";

} // namespace

int runCommand(int argc, char** argv) {
    // The options end at the program's name: what follows is the program's own command line.
    cli::Subcommand command("run", Usage, "", cli::OptionsEnd::AtFirstOperand);
    machine::Options options;
    cpu::Settings settings;
    // Each option goes into the machine's options or the CPU's settings as it is read.
    const auto into = [](auto& field, auto parse) {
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
    command.option("write-protect", '\0', [&options](const std::string& value) -> host::Status {
        const cli::DriveNumber protection = TRY(
            cli::parseDriveNumber(value, 0xFFFF, machine::disk_status::WriteProtected, "write protection"));
        if (protection.number == 0) return host::failure("--write-protect needs a status other than 0");
        options.writeProtected[protection.drive] = true;
        options.writeProtectStatus[protection.drive] = uint16_t(protection.number);
        return {};
    });
    command.option("empty", '\0', [&options](const std::string& value) -> host::Status {
        options.emptyDrive[TRY(cli::parseDriveLetter(value))] = true;
        return {};
    });
    command.option("insert", '\0', [&options](const std::string& value) -> host::Status {
        const cli::DriveNumber insertion = TRY(cli::parseDriveNumber(value, 0xFFFF, std::nullopt, "insertion"));
        if (insertion.number == 0) return host::failure("--insert counts keys from 1");
        options.insertAfterKey[insertion.drive] = unsigned(insertion.number);
        return {};
    });
    command.option("keys", '\0', into(options.keys, cli::parseKeys));
    command.option("fail", '\0', [&options](const std::string& value) { return cli::addFault(options.faults, value); });
    command.option(options.traceFile, "trace");
    command.option("trace-limit", '\0', [&options](const std::string& value) -> host::Status {
        options.traceLimitBytes = TRY(cli::parseNumber(value, UINT64_MAX / 2, "trace limit"));
        return {};
    });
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
        if (settings.maxInstructions == 0) return host::failure("--max-instructions must be at least 1");
        return {};
    });
    command.operand(options.programPath, "DOS program");
    command.remainingOperands(options.arguments);
    if (!command.read(argc, argv)) return command.exitStatus();
    // The trace goes to its file or nowhere: nothing here reads the outcome's lines.
    options.keepTraceLines = false;

    // The diskette images are written in place: each is checked on the file that the machine
    // opened, before the program runs, as `mervok write` checks its target. It must not be the
    // program or the other drive's image; unless write-protected (then it is only read), nothing
    // else on the host may use it either (a loop device backed by it, mounted or not; an active
    // swap file).
    std::vector<drive::OwnFile> ownFiles;
    struct stat program {};
    if (::stat(options.programPath.c_str(), &program) == 0)
        ownFiles.push_back({{program.st_dev, program.st_ino}, "the DOS program"});
    options.checkImage = [&options, &ownFiles](int descriptor, unsigned driveNumber) {
        const drive::Access access = options.writeProtected[driveNumber] ? drive::Access::Read : drive::Access::Write;
        // The image lock first, so that a PC emulator or another mervok started meanwhile is kept out.
        drive::lockImage(descriptor, access == drive::Access::Write);
        const host::Status checked = drive::checkNotInUse(descriptor, options.driveImages[driveNumber], access, ownFiles);
        if (!checked) throw machine::ConfigurationError("diskette image " + checked.error().message);
        struct stat image {};
        if (::fstat(descriptor, &image) == 0)
            ownFiles.push_back({{image.st_dev, image.st_ino}, std::string("the image of drive ") + char('A' + driveNumber) + ":"});
    };
    // The trace file is emptied and written: nothing else may use it either.
    options.checkTraceFile = [&options, &ownFiles](int descriptor) {
        const host::Status checked = drive::checkNotInUse(descriptor, options.traceFile, drive::Access::Write, ownFiles);
        if (!checked) throw machine::ConfigurationError("trace file " + checked.error().message);
    };

    const cpu::RunResult outcome = cpu::runProgram(options, settings);
    // The program's own output comes first, whatever the machine says after it.
    std::fflush(stdout);
    switch (outcome.ending) {
    case cpu::Ending::SetupError: return command.usageError(outcome.message);
    case cpu::Ending::MachineFault: return command.fail("machine fault: " + outcome.message, outcome.exitStatus);
    case cpu::Ending::EmulatorCrash: return command.fail(outcome.message, outcome.exitStatus);
    case cpu::Ending::TraceFailed:
        return command.fail(outcome.message + "; the program was stopped there", outcome.exitStatus);
    case cpu::Ending::Interrupted:
        return command.fail(outcome.message + "; the diskette images are as the program left them",
                            outcome.exitStatus);
    case cpu::Ending::Exited: break;
    }
    return outcome.exitStatus;
}
