// mervok: the host command. Dispatches to one subcommand.
#include "cli/commands.h"
#include "cli/subcommand.h"

#include <cstdio>
#include <cstring>

namespace {

const char Usage[] =
    "usage: mervok COMMAND [OPTIONS] ...\n"
    "\n"
    "Commands:\n"
    "  run      run a DOS program in the project's DOS machine\n"
    "  pack     append a diskette image to the bare DOS executable, making a self-file\n"
    "  inspect  show what the DOS program will decide of a self-file, and what it carries\n"
    "  extract  write the diskette image carried by a self-file\n"
    "  write    write a self-file's image onto a diskette drive (or an image file), verified\n"
    "  verify   compare a diskette drive (or an image file) with a self-file's image\n"
    "  boot     start a PC in QEMU from a diskette and show its diagnosis report\n"
    "  help     describe one command: 'mervok help COMMAND'\n"
    "\n"
    "'mervok COMMAND --help' describes one command; 'mervok --version' shows the version.\n";

struct Command {
    const char* name;
    int (*entry)(int, char**);
};

const Command Commands[] = {
    {"run", runCommand},         {"pack", packCommand},    {"inspect", inspectCommand},
    {"extract", extractCommand}, {"write", writeCommand}, {"verify", verifyCommand}, {"boot", bootCommand},
};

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
    std::fprintf(stderr, "mervok: unknown command '%s' (see 'mervok --help')\n", name);
    return cli::ExitBadCommandLine;
}

// mervok help [COMMAND]: the command's own --help.
int help(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(Usage, stdout);
        return 0;
    }
    const Command* command = commandNamed(argv[2]);
    if (command == nullptr) return unknownCommand(argv[2]);
    char helpOption[] = "--help";
    char* arguments[] = {argv[2], helpOption, nullptr};
    return command->entry(2, arguments);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return cli::ExitBadCommandLine;
    }
    if (isOneOf(argv[1], "--help", "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("mervok %s\n", MERVOK_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "help") == 0) return help(argc, argv);
    const Command* command = commandNamed(argv[1]);
    if (command == nullptr) return unknownCommand(argv[1]);
    return command->entry(argc - 1, argv + 1);
}
