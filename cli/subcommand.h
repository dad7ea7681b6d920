// The skeleton that every subcommand of `mervok` fills: its name and --help text, its options
// bound to the variables that receive them where they are declared, its operands, and the one
// form of its messages. One reader serves all, on getopt_long: short and long options (-oFILE,
// -o FILE, --output=FILE, --output FILE), -h/--help on each, `--` before operands that begin with
// a dash, and one-line mistakes that point to --help.
//
//     cli::Subcommand command("extract", Usage, "; nothing written");
//     std::string output, input;
//     command.option(output, "output", 'o');
//     command.operand(input, "FILE");
//     if (!command.read(argc, argv)) return command.exitStatus();
#pragma once

#include "host/exit_status.h"
#include "host/result.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Exit statuses that every subcommand gives alike (host/exit_status.h).
constexpr int ExitSuccess = host::exit_status::Success;
constexpr int ExitRefused = host::exit_status::Refused;
constexpr int ExitBadCommandLine = host::exit_status::BadCommandLine;
constexpr int ExitInterrupted = host::exit_status::Interrupted;

// The systemError of an error that Ctrl+C, SIGTERM or SIGHUP caused (the read it stopped ends
// with EINTR).
constexpr int StoppedByCtrlC = EINTR;

// The exit status of a command whose diskette has sectors that cannot be read, and the
// systemError of an error that such sectors caused (no errno has this value): a refusal of it
// ends with that status.
constexpr int ExitUnreadable = 3;
constexpr int UnreadableSectors = -2;

// What a subcommand's work ends with: its exit status, or the error that refuses it. The work
// passes each refusal on with TRY; the subcommand's entry gives it to Subcommand::finish.
using Outcome = host::Result<int>;

// Where the options end: at the end of the command line (options and operands in any order), or
// at the first operand (`run`: what follows the program's name is the program's own).
enum class OptionsEnd : uint8_t {
    AtEnd,
    AtFirstOperand
};

class Subcommand {
public:
    // `usage` is the whole --help text, beginning "usage: mervok NAME"; `refusalNote` ends every
    // refusal line ("; nothing written").
    Subcommand(const char* name, const char* usage, const char* refusalNote = "", OptionsEnd end = OptionsEnd::AtEnd);

    // An option without a value: `given` becomes true.
    void flag(bool& given, const char* longName, char shortName = '\0');
    // An option without a value that `take` acts on each time it is given.
    void flag(const char* longName, char shortName, std::function<host::Status()> take);
    // An option with a value: the last one given.
    void option(std::string& value, const char* longName, char shortName = '\0');
    void option(std::optional<std::string>& value, const char* longName, char shortName = '\0');
    // An option with a value that must be understood, or that may be given more than once: `take`
    // gets each value in the order given; an error it returns is a mistake of the command line.
    void option(const char* longName, char shortName, std::function<host::Status(const std::string&)> take);

    // Operands, filled in the order declared: the required ones, then the optional ones, then
    // (if declared) all the rest. `name` is how a mistake names it: "no FILE given".
    void operand(std::string& value, const char* name);
    void optionalOperand(std::string& value, const char* name);
    void remainingOperands(std::vector<std::string>& values);

    // Reads argv[1..argc-1] (argv[0] is the subcommand's name) into what was bound. False when the
    // subcommand ends here with exitStatus(): 0 after --help (its text written to standard
    // output), ExitBadCommandLine after a mistake (its line written to standard error).
    [[nodiscard]] bool read(int argc, char** argv);
    int exitStatus() const { return exitStatus_; }

    // "mervok NAME: PROBLEM (see 'mervok NAME --help')" on standard error; gives ExitBadCommandLine.
    int usageError(const std::string& problem) const;
    // "mervok NAME: PROBLEM" and the refusal note on standard error; gives ExitRefused.
    int refuse(const std::string& problem) const;
    // "mervok NAME: PROBLEM" on standard error; gives `status`.
    int fail(const std::string& problem, int status) const;
    // The exit status of the work's `outcome`: its own, or its error refused (failed with
    // the signal's own status 130, 143 or 129, the refusal note kept, when a
    // signal caused it).
    int finish(const Outcome& outcome) const;

    const char* name() const { return name_; }
    const char* usage() const { return usage_; }

private:
    struct Option {
        const char* longName;
        char shortName;
        bool takesValue;
        std::function<host::Status(const std::string&)> take;
    };
    struct Operand {
        std::string* value;
        const char* name;
        bool required;
    };

    const char* name_;
    const char* usage_;
    const char* refusalNote_;
    OptionsEnd end_;
    std::vector<Option> options_;
    std::vector<Operand> operands_;
    std::vector<std::string>* rest_ = nullptr;
    int exitStatus_ = 0;

    bool takeOperands(const std::vector<std::string>& given);
};

}  // namespace cli
