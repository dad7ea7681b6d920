// The one command-line reader of every subcommand, on getopt_long: short and long options
// (-oFILE, -o FILE, --output=FILE, --output FILE), -h/--help on each, `--` before operands that
// begin with a dash, and one-line errors that point to --help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The exit status of every subcommand for a command line it cannot take.
constexpr int ExitBadCommandLine = 2;

// A subcommand as the reader names it in its messages.
struct CommandText {
    const char* name;   // "extract"
    const char* usage;  // the whole text of --help, beginning "usage: mervok NAME"
};

enum class OptionValue : uint8_t { None, Required };

struct OptionDefinition {
    const char* longName;  // without the dashes
    char shortName;        // '\0' when there is none
    OptionValue value;
};

// Where the options end: at the end of the command line (options and operands in any order), or
// at the first operand (`run`: what follows the program's name is the program's own).
enum class OptionsEnd : uint8_t { AtEnd, AtFirstOperand };

struct GivenOption {
    size_t definition;        // index into the subcommand's definitions
    std::string value;  // empty for OptionValue::None
};

// What the reader found. When `proceed` is false the reader has already written the help text or
// the error, and the subcommand returns `exitStatus`.
struct CommandLine {
    bool proceed = false;
    int exitStatus = 0;
    std::vector<GivenOption> options;  // in the order given
    std::vector<std::string> operands;
};

// Reads argv[1..argc-1]; argv[0] is the subcommand's name.
[[nodiscard]] CommandLine readCommandLine(const CommandText& command,
                                          const std::vector<OptionDefinition>& definitions, int argc,
                                          char** argv, OptionsEnd end = OptionsEnd::AtEnd);

// Writes "mervok NAME: PROBLEM (see 'mervok NAME --help')" to standard error and gives
// ExitBadCommandLine.
int usageError(const CommandText& command, const std::string& problem);

// Checks that exactly `names.size()` operands were given, naming the first missing or the first
// extra one with usageError; true when the count is right.
[[nodiscard]] bool expectOperands(const CommandText& command, const CommandLine& line,
                                  const std::vector<const char*>& names);

} // namespace cli
