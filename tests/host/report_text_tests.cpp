// The text of messages: numbers grouped and in hexadecimal, and names made safe for a terminal.
#include "host/report_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReportText, NumbersAndNamesForATerminal) {
    EXPECT_EQ(host::groupedNumber(0), "0");
    EXPECT_EQ(host::groupedNumber(999), "999");
    EXPECT_EQ(host::groupedNumber(4928), "4,928");
    EXPECT_EQ(host::groupedNumber(1474560), "1,474,560");
    EXPECT_EQ(host::hexNumber(4896), "0x00001320");
    EXPECT_EQ(host::printable(std::string("A\x1b[2J\x84z")), "A?[2J?z");
}

}  // namespace
