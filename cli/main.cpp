// mervok: the host command. Dispatches to one subcommand.
#include "cli/commands.h"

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
    "\n"
    "'mervok COMMAND --help' describes one command.\n";

struct Command {
    const char* name;
    int (*entry)(int, char**);
};

const Command Commands[] = {
    {"run", runCommand},
    {"pack", packCommand},
    {"inspect", inspectCommand},
    {"extract", extractCommand},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        std::fputs(Usage, stdout);
        return 0;
    }
    for (const Command& command : Commands) {
        if (std::strcmp(argv[1], command.name) == 0) return command.entry(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "mervok: unknown command '%s'\n\n%s", argv[1], Usage);
    return 2;
}
