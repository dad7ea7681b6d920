// The one command-line reader of every subcommand: every form of an option with a value, options
// bound to their variables, the mistakes, the operands, and where the options end.
#include "cli/subcommand.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Reads `words` as the command line behind the name "test", as main() hands it over.
bool readWords(cli::Subcommand& command, std::vector<std::string> words) {
    // The name must go in before any pointer is taken below, since an insertion can move the
    // strings. The vector is a copy, so the caller's list stays as it was.
    words.insert(words.begin(), "test");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The closing null is not counted: {"-o", "X"} gives a count of 3 and four pointers. The
    // pointers lead into `words` and end with this function.
    argv.push_back(nullptr);
    return command.read(static_cast<int>(words.size()), argv.data());
}

// A subcommand with the options of several real ones, and what it read.
struct Read {
    bool proceed = false;
    int exitStatus = -1;
    std::string output;
    bool force = false;
    std::vector<std::string> drives;  // every --drive-a, in order
    std::vector<std::string> operands;
};

// Makes a new command for each line, so nothing carries over from one reading to the next. The
// bindings refer to members of `result`, which therefore has to exist before the command.
Read read(std::vector<std::string> words, cli::OptionsEnd end = cli::OptionsEnd::AtEnd) {
    Read result;
    cli::Subcommand command("test", "usage: mervok test\n", "", end);
    command.option(result.output, "output", 'o');
    command.flag(result.force, "force", 'f');
    // A failure returned from here must make the whole line fail; "bad" is the one value that does
    // so. Each other value is appended, so repeats are kept.
    command.option("drive-a", '\0', [&result](const std::string& value) -> host::Status {
        if (value == "bad") return host::failure("drive 'bad': not a drive");
        result.drives.push_back(value);
        return {};
    });
    // Stores nothing. It is here so that "--drive" could mean two options.
    command.option("drive-b", '\0', [](const std::string&) { return host::Status{}; });
    command.remainingOperands(result.operands);
    result.proceed = readWords(command, std::move(words));
    result.exitStatus = command.exitStatus();
    return result;
}

TEST(Subcommand, EveryFormOfAValue) {
    // "--out" is enough because no other option begins that way. In "-fo" the flag takes no value,
    // so the next word belongs to `o`. "IN" in front shows that an operand does not end the
    // options by default.
    const std::vector<std::vector<std::string>> forms = {
        {"-oFILE", "IN"},     {"-o", "FILE", "IN"},  {"--output=FILE", "IN"},         {"IN", "--output", "FILE"},
        {"--out=FILE", "IN"}, {"-fo", "FILE", "IN"}, {"-o", "OTHER", "-oFILE", "IN"},  // the last one given counts
    };
    for (const std::vector<std::string>& form : forms) {
        const Read line = read(form);
        ASSERT_TRUE(line.proceed) << form[0];
        EXPECT_EQ(line.output, "FILE") << form[0];
        EXPECT_EQ(line.operands, std::vector<std::string>{"IN"}) << form[0];
    }
    const Read repeated = read({"--drive-a", "one", "--drive-a=two"});
    EXPECT_EQ(repeated.drives, (std::vector<std::string>{"one", "two"}));
}

TEST(Subcommand, RefusesWithABadCommandLine) {
    // In order: two unknown options, two missing values, a value for a flag, a shortened name that
    // fits both drives, and a value its callback refuses.
    const std::vector<std::vector<std::string>> mistakes = {
        {"-x"}, {"--frobnicate"}, {"-o"}, {"--output"}, {"--force=yes"}, {"--drive=a"}, {"--drive-a", "bad"},
    };
    for (const std::vector<std::string>& mistake : mistakes) {
        const Read line = read(mistake);
        EXPECT_FALSE(line.proceed) << mistake[0];
        EXPECT_EQ(line.exitStatus, cli::ExitBadCommandLine) << mistake[0];
    }
    // Help stops the command too, but with status 0, and it is found even after an operand.
    for (const char* help : {"-h", "--help"}) {
        const Read line = read({"IN", help});
        EXPECT_FALSE(line.proceed);
        EXPECT_EQ(line.exitStatus, 0);
    }
}

TEST(Subcommand, OptionsEndWhereAskedAndAtTwoDashes) {
    // "-f" stands before the first operand and is read; "-o" stands after it, so it is passed on
    // as a plain word and `output` stays empty.
    Read line = read({"-f", "PROGRAM", "-o", "X"}, cli::OptionsEnd::AtFirstOperand);
    ASSERT_TRUE(line.proceed);
    EXPECT_TRUE(line.force);
    EXPECT_EQ(line.output, "");
    EXPECT_EQ(line.operands, (std::vector<std::string>{"PROGRAM", "-o", "X"}));
    line = read({"PROGRAM", "-f"});
    EXPECT_TRUE(line.force);
    // The two dashes are dropped and everything behind them is an operand, even a word that looks
    // like a flag.
    line = read({"--", "-f", "-"});
    ASSERT_TRUE(line.proceed);
    EXPECT_FALSE(line.force);
    EXPECT_EQ(line.operands, (std::vector<std::string>{"-f", "-"}));
}

TEST(Subcommand, OperandsAreCountedAndNamed) {
    struct Case {
        std::vector<std::string> words;
        bool proceed;
        std::string source, target;
    };
    const Case cases[] = {
        {{"S", "T"}, true, "S", "T"},
        {{"S"}, true, "S", ""},  // the second is optional
        {{}, false, "", ""},
        {{"S", "T", "U"}, false, "", ""},
    };
    for (const Case& c : cases) {
        cli::Subcommand command("test", "usage: mervok test\n");
        std::string source, target;
        command.operand(source, "SOURCE");
        command.optionalOperand(target, "TARGET");
        EXPECT_EQ(readWords(command, c.words), c.proceed) << c.words.size();
        // A refused line is checked only for its status; the empty strings in those cases are not
        // expectations about the variables.
        if (!c.proceed) {
            EXPECT_EQ(command.exitStatus(), cli::ExitBadCommandLine);
            continue;
        }
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(target, c.target);
    }
}

}  // namespace
