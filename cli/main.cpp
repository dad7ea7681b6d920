// mervok: the host command. Dispatches to one subcommand.
#include "cli/commands.h"
#include "cli/subcommand.h"
#include "host/report_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Every subcommand, in the order `mervok --help` lists them. The manual page and the shell
// completion are made from this list and each command's own --help, so a new subcommand is one
// more row here.
struct Command {
    const char* name;
    // Gets its arguments as a main would, with the command's own name in argv[0], and returns the
    // exit status of the process.
    int (*entry)(int, char**);
    const char* summary;  // one line
};

// "help" has no row, because main handles it before looking here. Names are padded to eight
// columns in the usage text, so a longer one would shift its summary.
const Command Commands[] = {
    {"drives", drivesCommand, "list the drives that can hold a diskette, and what is in each"},
    {"run", runCommand, "run a DOS program in the project's DOS machine"},
    {"pack", packCommand, "make a self-file of a diskette image or a diskette drive"},
    {"inspect", inspectCommand, "tell what a file or a diskette drive holds: self-file, image, neither"},
    {"extract", extractCommand, "write the image a self-file carries, or read a diskette to an image"},
    {"write", writeCommand, "write an image onto a diskette drive or an image file, verified"},
    {"format", formatCommand, "format a diskette (or make a blank diskette image) for MERVOK.EXE"},
    {"verify", verifyCommand, "compare a diskette drive (or an image file) with a self-file's image"},
    {"boot", bootCommand, "start a PC in QEMU from a diskette and show its diagnosis report"},
};

// The caller picks the stream: stdout when help was asked for, stderr when the command line lacks
// a command. The "help" line is written out by hand, with blanks that match the %-8s of the rows.
void printUsage(std::FILE* stream) {
    std::fputs("usage: mervok COMMAND [OPTIONS] ...\n\nCommands:\n", stream);
    for (const Command& command : Commands) std::fprintf(stream, "  %-8s %s\n", command.name, command.summary);
    std::fputs("  help     describe one command: 'mervok help COMMAND'\n"
               "\n"
               "'mervok COMMAND --help' describes one command; 'mervok --version' (-V) shows\n"
               "the version.\n",
               stream);
}

// Matches the whole name, case included; abbreviations do not count. The result points into the
// static table, or is null for an unknown name.
const Command* commandNamed(const char* name) {
    for (const Command& command : Commands) {
        if (std::strcmp(name, command.name) == 0) return &command;
    }
    return nullptr;
}

bool isOneOf(const char* text, const char* first, const char* second) {
    return std::strcmp(text, first) == 0 || std::strcmp(text, second) == 0;
}

int unknownCommand(const char* name) {
    std::fprintf(stderr, "mervok: unknown command %s (see 'mervok --help')\n", host::quoted(name).c_str());
    return cli::ExitBadCommandLine;
}

// mervok help's own help, as `mervok help help` and `mervok help --help` show it.
void printHelpUsage() {
    std::fputs("usage: mervok help [COMMAND]\n"
               "\n"
               "Describes COMMAND: the same text as 'mervok COMMAND --help'. Without COMMAND,\n"
               "the list of commands, as 'mervok --help' shows it.\n"
               "\n"
               "Exit status: 0, or 2 for a COMMAND that mervok does not have.\n",
               stdout);
}

// mervok help [COMMAND]: the command's own --help.
int help(int argc, char** argv) {
    // `argv` is still main's own, so argv[1] is "help" and COMMAND is argv[2]. Arguments after
    // that are ignored.
    if (argc < 3) {
        printUsage(stdout);
        return 0;
    }
    // Tested before the lookup, which would find no row for "help" and call it unknown.
    if (std::strcmp(argv[2], "help") == 0 || isOneOf(argv[2], "--help", "-h")) {
        printHelpUsage();
        return 0;
    }
    const Command* command = commandNamed(argv[2]);
    if (command == nullptr) return unknownCommand(argv[2]);
    // An array and not a literal, since the entry takes pointers to writable characters.
    char helpOption[] = "--help";
    // Rebuilds what main would pass on: 'mervok help pack' calls packCommand with "pack" and
    // "--help", a count of 2 and the closing null that an argv has.
    char* arguments[] = {argv[2], helpOption, nullptr};
    return command->entry(2, arguments);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return cli::ExitBadCommandLine;
    }
    // Only argv[1] is looked at, so the --help in 'mervok pack --help' goes to the subcommand.
    if (isOneOf(argv[1], "--help", "-h")) {
        printUsage(stdout);
        return 0;
    }
    if (isOneOf(argv[1], "--version", "-V")) {
        std::printf("mervok %s\n", MERVOK_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "help") == 0) return help(argc, argv);
    const Command* command = commandNamed(argv[1]);
    if (command == nullptr) return unknownCommand(argv[1]);
    // Drops the program's name: 'mervok pack a.img -o b.exe' has 5 arguments, and packCommand gets
    // 4, beginning with "pack".
    return command->entry(argc - 1, argv + 1);
}
