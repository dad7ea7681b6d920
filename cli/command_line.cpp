/*
 * Turns a subcommand's option definitions into the two tables of getopt_long, scans the arguments
 * with them and returns the options and operands, or writes help or an error and returns the exit
 * status. A long option answers with 0x100 plus its index in the definitions and a short one with
 * its letter; both are led back to that index, which is how callers recognise an option. The scan
 * lives in getopt's global variables, so two command lines cannot be read at the same time. The
 * number of operands is checked separately, once reading has succeeded.
 */
#include "cli/command_line.h"

#include "selffile/report_text.h"

#include <getopt.h>

#include <cstdio>

namespace cli {

namespace {

// Long options without a short letter answer getopt_long with a value beyond every character.
constexpr int FirstLongValue = 0x100;
// Must stay above the value of the last definition: 0x0FFF - 0x100 leaves room for 3,839 of them.
constexpr int HelpValue = 0x0FFF;

// An 'o' with a value and a 'j' without one give ":ho:j". getopt looks for '+' and then ':' at the
// very start, so the letters have to follow them.
std::string shortOptionsFor(const std::vector<OptionDefinition>& definitions, OptionsEnd end) {
    // '+': stop at the first operand; ':': report a missing value apart from an unknown option.
    std::string text = end == OptionsEnd::AtFirstOperand ? "+:h" : ":h";
    for (const OptionDefinition& definition : definitions) {
        if (definition.shortName == '\0') continue;
        text += definition.shortName;
        if (definition.value == OptionValue::Required) text += ':';
    }
    return text;
}

// The entries point to the names in `definitions` without copying them, and their order fixes the
// values that definitionFor turns back. The entry of zeros ends the table for getopt_long.
std::vector<option> longOptionsFor(const std::vector<OptionDefinition>& definitions) {
    std::vector<option> options;
    for (size_t index = 0; index < definitions.size(); ++index) {
        const OptionDefinition& definition = definitions[index];
        options.push_back({definition.longName,
                           definition.value == OptionValue::Required ? required_argument : no_argument,
                           nullptr, FirstLongValue + static_cast<int>(index)});
    }
    options.push_back({"help", no_argument, nullptr, HelpValue});
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The definition that getopt_long's answer stands for, or definitions.size().
size_t definitionFor(const std::vector<OptionDefinition>& definitions, int answer) {
    if (answer >= FirstLongValue && answer < FirstLongValue + static_cast<int>(definitions.size())) {
        return static_cast<size_t>(answer - FirstLongValue);
    }
    for (size_t index = 0; index < definitions.size(); ++index) {
        if (definitions[index].shortName != '\0' && definitions[index].shortName == answer) return index;
    }
    return definitions.size();
}

// The option as the user wrote it, for a message.
std::string writtenOption(const std::vector<OptionDefinition>& definitions, int optionValue,
                          const char* argument) {
    // optopt holds a known long option's value, a short letter, or 0 for a long option that is
    // unknown or ambiguous. The last case falls through to the argument, cut at '=':
    // "--colour=red" becomes "--colour". "--help=x" ends there too, as HelpValue has no
    // definition.
    const size_t definition = definitionFor(definitions, optionValue);
    if (optionValue >= FirstLongValue && definition < definitions.size()) {
        return std::string("--") + definitions[definition].longName;
    }
    if (optionValue > 0 && optionValue < FirstLongValue) {
        return std::string("-") + static_cast<char>(optionValue);
    }
    std::string text = argument != nullptr ? argument : "?";
    const size_t equals = text.find('=');
    if (equals != std::string::npos) text.resize(equals);
    return selffile::printable(text);
}

// The long options that `written` ("--dr") abbreviates, when it abbreviates more than one.
std::string candidatesOf(const std::vector<OptionDefinition>& definitions, const std::string& written) {
    // With "drive" and "dry" defined, "--dr" gives "--drive, --dry". A short option, or a single
    // match, gives an empty text, and the caller then says "unknown".
    if (written.compare(0, 2, "--") != 0) return "";
    const std::string prefix = written.substr(2);
    std::string candidates;
    int count = 0;
    for (const OptionDefinition& definition : definitions) {
        if (std::string(definition.longName).compare(0, prefix.size(), prefix) != 0) continue;
        candidates += std::string(count++ == 0 ? "" : ", ") + "--" + definition.longName;
    }
    return count > 1 ? candidates : "";
}

std::string unknownOptionProblem(const std::vector<OptionDefinition>& definitions, const std::string& written) {
    const std::string candidates = candidatesOf(definitions, written);
    if (!candidates.empty()) return "ambiguous option '" + written + "' (" + candidates + ")";
    return "unknown option '" + written + "'";
}

} // namespace

int usageError(const CommandText& command, const std::string& problem) {
    std::fprintf(stderr, "mervok %s: %s (see 'mervok %s --help')\n", command.name,
                 problem.c_str(), command.name);
    return ExitBadCommandLine;
}

CommandLine readCommandLine(const CommandText& command, const std::vector<OptionDefinition>& definitions,
                            int argc, char** argv, OptionsEnd end) {
    CommandLine line;
    const std::string shortOptions = shortOptionsFor(definitions, end);
    const std::vector<option> longOptions = longOptionsFor(definitions);
    opterr = 0;  // the messages are ours
    // Zero rather than 1 also makes glibc drop its place inside a group of short letters and read
    // the leading '+' again.
    optind = 0;  // a fresh scan (glibc)
    for (;;) {
        const int answer =
            getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (answer == -1) break;
        // Help ends the scan where it stands: an error before it is reported instead, and whatever
        // follows it is not looked at.
        if (answer == 'h' || answer == HelpValue) {
            std::fputs(command.usage, stdout);
            line.exitStatus = 0;
            return line;
        }
        if (answer == ':') {
            const std::string written = writtenOption(definitions, optopt, argv[optind - 1]);
            line.exitStatus = usageError(command, "option '" + written + "' needs a value");
            return line;
        }
        const size_t definition = definitionFor(definitions, answer);
        if (answer == '?' || definition == definitions.size()) {
            // optopt is the short letter, or the long option given a value it does not take.
            const std::string written = writtenOption(definitions, optopt, argv[optind - 1]);
            line.exitStatus = usageError(command, optopt >= FirstLongValue
                                                      ? "option '" + written + "' takes no value"
                                                      : unknownOptionProblem(definitions, written));
            return line;
        }
        line.options.push_back({definition, optarg != nullptr ? optarg : ""});
    }
    // With AtEnd, glibc has moved the operands behind the options by now: "extract FILE -o IMAGE"
    // has become "extract -o IMAGE FILE" with optind 3. With '+' nothing moves, and all from the
    // first operand on is taken as it stands.
    for (int index = optind; index < argc; ++index) line.operands.emplace_back(argv[index]);
    line.proceed = true;
    return line;
}

bool expectOperands(const CommandText& command, const CommandLine& line,
                    const std::vector<const char*>& names) {
    // The number of operands given is also the index of the first missing name: one operand for
    // IMAGE and DEVICE gives "no DEVICE given".
    if (line.operands.size() < names.size()) {
        usageError(command, std::string("no ") + names[line.operands.size()] + " given");
        return false;
    }
    if (line.operands.size() > names.size()) {
        if (names.size() == 1) {
            usageError(command, std::string("more than one ") + names[0] + " given");
        } else {
            usageError(command, "unexpected operand '" +
                                    selffile::printable(line.operands[names.size()]) + "'");
        }
        return false;
    }
    return true;
}

} // namespace cli
