// The one command-line reader: every form of an option with a value, the errors, and where the
// options end.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const cli::CommandText Command{"test", "usage: mervok test\n"};
const std::vector<cli::OptionDefinition> Definitions = {
    {"output", 'o', cli::OptionValue::Required},
    {"force", 'f', cli::OptionValue::None},
    {"drive-a", '\0', cli::OptionValue::Required},
    {"drive-b", '\0', cli::OptionValue::Required},
};

cli::CommandLine read(std::vector<std::string> words,
                      cli::OptionsEnd end = cli::OptionsEnd::AtEnd) {
    words.insert(words.begin(), "test");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return cli::readCommandLine(Command, Definitions, static_cast<int>(words.size()), argv.data(), end);
}

TEST(CommandLine, EveryFormOfAValue) {
    const std::vector<std::vector<std::string>> forms = {
        {"-oFILE", "IN"}, {"-o", "FILE", "IN"},      {"--output=FILE", "IN"},
        {"IN", "--output", "FILE"}, {"--out=FILE", "IN"}, {"-fo", "FILE", "IN"},
    };
    for (const std::vector<std::string>& form : forms) {
        const cli::CommandLine line = read(form);
        ASSERT_TRUE(line.proceed) << form[0];
        ASSERT_FALSE(line.options.empty()) << form[0];
        EXPECT_EQ(line.options.back().definition, 0u) << form[0];
        EXPECT_EQ(line.options.back().value, "FILE") << form[0];
        EXPECT_EQ(line.operands, std::vector<std::string>{"IN"}) << form[0];
    }
}

TEST(CommandLine, RefusesWithABadCommandLine) {
    const std::vector<std::vector<std::string>> mistakes = {
        {"-x"}, {"--frobnicate"}, {"-o"}, {"--output"}, {"--force=yes"}, {"--drive=a"},
    };
    for (const std::vector<std::string>& mistake : mistakes) {
        const cli::CommandLine line = read(mistake);
        EXPECT_FALSE(line.proceed) << mistake[0];
        EXPECT_EQ(line.exitStatus, cli::ExitBadCommandLine) << mistake[0];
    }
    for (const char* help : {"-h", "--help"}) {
        const cli::CommandLine line = read({"IN", help});
        EXPECT_FALSE(line.proceed);
        EXPECT_EQ(line.exitStatus, 0);
    }
}

TEST(CommandLine, OptionsEndWhereAskedAndAtTwoDashes) {
    cli::CommandLine line = read({"-f", "PROGRAM", "-o", "X"}, cli::OptionsEnd::AtFirstOperand);
    ASSERT_TRUE(line.proceed);
    EXPECT_EQ(line.options.size(), 1u);
    EXPECT_EQ(line.operands, (std::vector<std::string>{"PROGRAM", "-o", "X"}));
    line = read({"PROGRAM", "-f"});
    EXPECT_EQ(line.options.size(), 1u);
    line = read({"--", "-f", "-"});
    ASSERT_TRUE(line.proceed);
    EXPECT_TRUE(line.options.empty());
    EXPECT_EQ(line.operands, (std::vector<std::string>{"-f", "-"}));
}

} // namespace
