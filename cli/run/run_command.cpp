// mervok run [OPTIONS] PROGRAM.EXE [ARGS...]: runs a DOS program in the project's DOS machine.
#include "cli/commands.h"

#include "cpu/run_program.h"
#include "machine/errors.h"
#include "cli/run/option_text.h"

#include <cstdio>
#include <cstring>
#include <string>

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
    "  --write-protect a|b   every disk write to that drive fails with status 0300h\n"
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
    "  --raw                 output bytes unchanged even on a terminal (no code page 437 to UTF-8)\n"
    "  --cpu 8086|286|386    the CPU as PUSHF shows it (default 386)\n"
    "  --max-instructions N  stop the program after N instructions (default 200000000)\n"
    "  --help                show this help\n"
    "\n"
    "Exit status: the program's exit code; 125 when the machine stops the program (an\n"
    "unsupported service, an invalid instruction, a runaway loop, a malformed executable, no\n"
    "key left to read); 2 for a bad command line.\n";

constexpr int BadCommandLine = 2;

int refuse(const std::string& message) {
    std::fprintf(stderr, "mervok run: %s\n(see 'mervok run --help')\n", message.c_str());
    return BadCommandLine;
}

} // namespace

int runCommand(int argc, char** argv) {
    machine::Options options;
    int index = 1;
    try {
        for (; index < argc; ++index) {
            std::string option = argv[index];
            if (option == "--") {
                ++index;
                break;
            }
            if (option.size() < 2 || option.compare(0, 2, "--") != 0) break;  // the program
            if (option == "--help" || option == "-h") {
                std::fputs(Usage, stdout);
                return 0;
            }
            if (option == "--raw") {
                options.console = machine::ConsoleMode::Raw;
                continue;
            }
            // --name VALUE or --name=VALUE
            std::string value;
            const size_t equals = option.find('=');
            if (equals != std::string::npos) {
                value = option.substr(equals + 1);
                option.resize(equals);
            } else {
                if (index + 1 >= argc) return refuse(option + " needs a value");
                value = argv[++index];
            }
            if (option == "--dir") options.directory = value;
            else if (option == "--cwd") options.currentDirectory = value;
            else if (option == "--dos-version") options.version = cli::parseDosVersion(value);
            else if (option == "--drive-a") options.driveImages[0] = value;
            else if (option == "--drive-b") options.driveImages[1] = value;
            else if (option == "--write-protect") options.writeProtected[cli::parseDriveLetter(value)] = true;
            else if (option == "--keys") options.keys = cli::parseKeys(value);
            else if (option == "--fail") cli::addFault(options.faults, value);
            else if (option == "--trace") options.traceFile = value;
            else if (option == "--cpu") options.cpu = cli::parseCpuModel(value);
            else if (option == "--max-instructions") {
                options.maxInstructions = cli::parseNumber(value, UINT64_MAX / 2, "instruction count");
                if (options.maxInstructions == 0) return refuse("--max-instructions must be at least 1");
            } else return refuse("unknown option " + option);
        }
    } catch (const machine::ConfigurationError& error) {
        return refuse(error.what());
    }
    if (index >= argc) return refuse("no DOS program given");
    options.programPath = argv[index++];
    for (; index < argc; ++index) options.arguments.emplace_back(argv[index]);

    const cpu::RunResult outcome = cpu::runProgram(options);
    switch (outcome.ending) {
    case cpu::Ending::SetupError:
        return refuse(outcome.message);
    case cpu::Ending::MachineFault:
        std::fflush(stdout);
        std::fprintf(stderr, "mervok run: machine fault: %s\n", outcome.message.c_str());
        return outcome.exitStatus;
    case cpu::Ending::Exited:
        break;
    }
    return outcome.exitStatus;
}
