/*
 * Turns a command's declared options and operands into one getopt_long scan and hands each value
 * to the handler stored with its declaration. Declarations have to be made before read, because an
 * option's position in options_ becomes the number that getopt_long answers with. Handlers and
 * operands point at the caller's variables, which must outlive read. When read returns false, the
 * message or help is already printed and exitStatus_ holds what the command should return. After a
 * successful read, the command reports its end through usageError, refuse, fail or finish, which
 * pair a message with an exit status.
 */
#include "cli/subcommand.h"
#include "drive/interruption.h"

#include "host/report_text.h"

#include <getopt.h>

#include <cstdio>

namespace cli {

namespace {

// Long options without a short letter answer getopt_long with a value beyond every character.
constexpr int FirstLongValue = 0x100;
// Long options are numbered from 0x100 by their index, so this value stays free for up to 3839 of
// them.
constexpr int HelpValue = 0x0FFF;

}  // namespace

// The strings are kept as pointers, so they must outlive the object, as string literals do.
Subcommand::Subcommand(const char* name, const char* usage, const char* refusalNote, OptionsEnd end)
    : name_(name), usage_(usage), refusalNote_(refusalNote), end_(end) {}

// The variable is set to true or left alone: the caller has to initialise it.
void Subcommand::flag(bool& given, const char* longName, char shortName) {
    flag(longName, shortName, [&given] {
        given = true;
        return host::Status{};
    });
}

void Subcommand::flag(const char* longName, char shortName, std::function<host::Status()> take) {
    // Wrapped to take a string that it ignores, so that read can call flags and options alike.
    options_.push_back({longName, shortName, false, [take = std::move(take)](const std::string&) { return take(); }});
}

void Subcommand::option(std::string& value, const char* longName, char shortName) {
    option(longName, shortName, [&value](const std::string& given) {
        value = given;
        return host::Status{};
    });
}

// The optional stays empty without the option, which lets the caller tell "not given" from any
// text given.
void Subcommand::option(std::optional<std::string>& value, const char* longName, char shortName) {
    option(longName, shortName, [&value](const std::string& given) {
        value = given;
        return host::Status{};
    });
}

void Subcommand::option(const char* longName, char shortName, std::function<host::Status(const std::string&)> take) {
    options_.push_back({longName, shortName, true, std::move(take)});
}

void Subcommand::operand(std::string& value, const char* name) { operands_.push_back({&value, name, true}); }

// Has to follow the required operands: takeOperands stops at the first optional one that is
// missing and looks at none behind it.
void Subcommand::optionalOperand(std::string& value, const char* name) { operands_.push_back({&value, name, false}); }

void Subcommand::remainingOperands(std::vector<std::string>& values) { rest_ = &values; }

int Subcommand::usageError(const std::string& problem) const {
    std::fprintf(stderr, "mervok %s: %s (see 'mervok %s --help')\n", name_, problem.c_str(), name_);
    return ExitBadCommandLine;
}

int Subcommand::refuse(const std::string& problem) const {
    std::fprintf(stderr, "mervok %s: %s%s\n", name_, problem.c_str(), refusalNote_);
    return ExitRefused;
}

int Subcommand::fail(const std::string& problem, int status) const {
    std::fprintf(stderr, "mervok %s: %s\n", name_, problem.c_str());
    return status;
}

int Subcommand::finish(const Outcome& outcome) const {
    if (outcome) return *outcome;
    const host::Error& error = outcome.error();
    // The exit status depends on which signal stopped the work, so it is asked of the guard.
    if (error.systemError == StoppedByCtrlC) {
        return fail(error.message + refusalNote_, drive::InterruptionGuard::exitStatus());
    }
    if (error.systemError == UnreadableSectors) return fail(error.message + refusalNote_, ExitUnreadable);
    // refuse appends refusalNote_ itself; adding it here, as in the two cases above, would print
    // it twice.
    return refuse(error.message);
}

bool Subcommand::read(int argc, char** argv) {
    // '+': stop at the first operand; ':': report a missing value apart from an unknown option.
    std::string shortOptions = end_ == OptionsEnd::AtFirstOperand ? "+:h" : ":h";
    // `struct ::option` is getopt's type; plain `option` would find the member functions of that
    // name.
    std::vector<struct ::option> longOptions;
    for (size_t index = 0; index < options_.size(); ++index) {
        const Option& declared = options_[index];
        if (declared.shortName != '\0') {
            shortOptions += declared.shortName;
            if (declared.takesValue) shortOptions += ':';
        }
        longOptions.push_back({declared.longName, declared.takesValue ? required_argument : no_argument, nullptr,
                               FirstLongValue + static_cast<int>(index)});
    }
    longOptions.push_back({"help", no_argument, nullptr, HelpValue});
    // getopt_long finds the end of the table by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // The option that getopt_long's answer stands for, or options_.size().
    const auto declaredFor = [this](int answer) {
        // Characters lie below 0x100, so a short letter is never taken for an index: 0x102 is the
        // third declared option, 'h' is none.
        if (answer >= FirstLongValue && answer < FirstLongValue + static_cast<int>(options_.size()))
            return static_cast<size_t>(answer - FirstLongValue);
        for (size_t index = 0; index < options_.size(); ++index)
            if (options_[index].shortName != '\0' && options_[index].shortName == answer) return index;
        return options_.size();
    };
    // The option as the user wrote it, for a message.
    const auto written = [&](int answer, const char* word) {
        const size_t index = declaredFor(answer);
        // The full declared name, even if the user abbreviated it. An unknown long option leaves
        // optopt 0 and is shown as typed, cut at '=': "--foo=3" becomes "--foo".
        if (answer >= FirstLongValue && index < options_.size()) return std::string("--") + options_[index].longName;
        if (answer > 0 && answer < FirstLongValue) return host::printable(std::string("-") + static_cast<char>(answer));
        std::string text = word != nullptr ? word : "?";
        const size_t equals = text.find('=');
        if (equals != std::string::npos) text.resize(equals);
        return host::printable(text);
    };
    // The long options that `text` ("--dr") abbreviates, when it abbreviates more than one.
    const auto unknownOption = [this](const std::string& text) {
        std::string candidates;
        int count = 0;
        if (text.compare(0, 2, "--") == 0) {
            for (const Option& declared : options_) {
                // For "--dr" the two characters "dr" are compared with the start of each name;
                // drive-a and drive-b both match, and the message lists them.
                if (std::string(declared.longName).compare(0, text.size() - 2, text, 2) != 0) continue;
                candidates += std::string(count++ == 0 ? "" : ", ") + "--" + declared.longName;
            }
        }
        if (count > 1) return "ambiguous option '" + text + "' (" + candidates + ")";
        return "unknown option '" + text + "'";
    };

    // Set first, so that each early return below means a bad command line unless help was asked
    // for.
    exitStatus_ = ExitBadCommandLine;
    opterr = 0;  // the messages are ours
    optind = 0;  // a fresh scan (glibc)
    for (;;) {
        const int answer = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (answer == -1) break;
        if (answer == 'h' || answer == HelpValue) {
            std::fputs(usage_, stdout);
            exitStatus_ = ExitSuccess;
            return false;
        }
        if (answer == ':') {
            usageError("option '" + written(optopt, argv[optind - 1]) + "' needs a value");
            return false;
        }
        const size_t index = declaredFor(answer);
        if (answer == '?' || index == options_.size()) {
            // optopt is the short letter, or the long option given a value it does not take.
            const std::string text = written(optopt, argv[optind - 1]);
            // For "--raw=1" optopt holds the number of --raw, not a letter, which tells this case
            // from an unknown option.
            usageError(optopt >= FirstLongValue ? "option '" + text + "' takes no value" : unknownOption(text));
            return false;
        }
        const host::Status taken = options_[index].take(optarg != nullptr ? optarg : "");
        if (!taken) {
            usageError(taken.error().message);
            return false;
        }
    }
    // optind is now at the first operand. Without the '+', glibc has moved the operands behind the
    // options, so the rest of argv is operands in both modes.
    if (!takeOperands(std::vector<std::string>(argv + optind, argv + argc))) return false;
    exitStatus_ = ExitSuccess;
    return true;
}

bool Subcommand::takeOperands(const std::vector<std::string>& given) {
    size_t next = 0;
    for (const Operand& declared : operands_) {
        if (next == given.size()) {
            if (!declared.required) break;
            usageError(std::string("no ") + declared.name + " given");
            return false;
        }
        *declared.value = given[next++];
    }
    // A remaining-operands list takes whatever is left, also nothing, so no count is too high.
    if (rest_ != nullptr) {
        rest_->assign(given.begin() + static_cast<std::ptrdiff_t>(next), given.end());
        return true;
    }
    if (next == given.size()) return true;
    if (operands_.size() == 1) {
        usageError(std::string("more than one ") + operands_[0].name + " given");
    } else {
        usageError("unexpected operand '" + host::printable(given[next]) + "'");
    }
    return false;
}

}  // namespace cli
