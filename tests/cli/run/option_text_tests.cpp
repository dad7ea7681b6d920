// The option values of `mervok run` as the command line gives them: keys with escapes, faults,
// versions.
#include "cli/run/option_text.h"

#include <gtest/gtest.h>

namespace {

// A doubled backslash in the table is one typed character: the first row passes a backslash and an
// r, and expects the single byte 0x0D.
TEST(Keys, EscapesGiveTheirCodes) {
    struct Case {
        const char* text;
        // A std::string with an explicit length, where needed, keeps expected zero bytes that
        // would end a C string.
        std::string keys;
    };
    const Case cases[] = {
        {"\\r", "\r"},
        {"\\e", "\x1B"},
        {"ab\\r", "ab\r"},
        {"\\x00\\x0d", std::string("\0\r", 2)},
        {"\\xFF\\xe0", "\xFF\xE0"},
        {"\\\\", "\\"},
        {"\\n\\t\\0", std::string("\n\t\0", 3)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::parseKeys(c.text).value(), c.keys) << c.text;
}

// \x needs two hexadecimal digits: \x4 has one, and \xG0 starts with none.
TEST(Keys, RefusesBrokenEscapes) {
    for (const char* text : {"\\", "a\\q", "\\x", "\\x4", "\\xG0"}) EXPECT_FALSE(cli::parseKeys(text)) << text;
}

// All items go into one plan, so a later item must not disturb what an earlier one set.
TEST(Faults, EachKindLandsInThePlan) {
    machine::FaultPlan plan;
    for (const char* item : {"alloc=8", "open=0x2", "seek-end=1", "seek=25", "read#2=5", "read#80=short:4096",
                             "write#1=0300h", "write#5=0x8000", "diskfree=invalid"})
        EXPECT_TRUE(cli::addFault(plan, item)) << item;
    EXPECT_EQ(plan.allocateError, 8);
    EXPECT_EQ(plan.openError, 2);
    EXPECT_EQ(plan.seekEndError, 1);
    EXPECT_EQ(plan.seekStartError, 25);
    // The number after # is the lookup key. A plain value leaves shortRead false; the short:
    // prefix sets it, and value then holds the 4096 that follows.
    EXPECT_FALSE(plan.reads.at(2).shortRead);
    EXPECT_EQ(plan.reads.at(2).value, 5);
    EXPECT_TRUE(plan.reads.at(80).shortRead);
    EXPECT_EQ(plan.reads.at(80).value, 4096);
    EXPECT_EQ(plan.writes.at(1), 0x0300);
    EXPECT_EQ(plan.writes.at(5), 0x8000);
    EXPECT_TRUE(plan.diskFreeInvalid);
}

// 65536 is one more than 16 bits hold, read#0 shows that counting starts at 1, and short: is
// refused for a write.
TEST(Faults, RefusesWhatCannotBeMeant) {
    machine::FaultPlan plan;
    for (const char* item : {"alloc", "alloc=", "alloc=65536", "alloc=-1", "read#0=5", "read#x=5", "write#1=short:3",
                             "read#1=short:", "diskfree=8", "format=1", "open=0x"})
        EXPECT_FALSE(cli::addFault(plan, item)) << item;
}

TEST(DriveNumbers, AreADriveAndANumberOrTheDefault) {
    struct Case {
        const char* text;
        unsigned drive;
        uint64_t number;
    };
    // The letter gives the drive in either case, A as 0 and B as 1. A letter alone takes the
    // default passed in, here 0x0300.
    for (const Case& c :
         {Case{"a=8100h", 0, 0x8100}, Case{"B=0x0302", 1, 0x0302}, Case{"b=2", 1, 2}, Case{"A", 0, 0x0300}}) {
        const cli::DriveNumber parsed = cli::parseDriveNumber(c.text, 0xFFFF, 0x0300, "status").value();
        EXPECT_EQ(parsed.drive, c.drive) << c.text;
        EXPECT_EQ(parsed.number, c.number) << c.text;
    }
    // 10000h is 65,536, one above the limit of 0xFFFF given to the call.
    for (const char* text : {"c=1", "a=", "a=10000h", "=5", "a=b", "ab"})
        EXPECT_FALSE(cli::parseDriveNumber(text, 0xFFFF, 0x0300, "status")) << text;
    EXPECT_FALSE(cli::parseDriveNumber("a", 100, std::nullopt, "key count")) << "a number is needed";
}

// The part after the dot is a whole decimal number, so 3.30 has minor 30, not 3.
TEST(Versions, AreMajorDotMinor) {
    EXPECT_EQ(cli::parseDosVersion("3.30")->major, 3);
    EXPECT_EQ(cli::parseDosVersion("3.30")->minor, 30);
    EXPECT_EQ(cli::parseDosVersion("2.11")->major, 2);
    for (const char* text : {"5", "5.", ".0", "x.y", "256.0", "5.0.1"})
        EXPECT_FALSE(cli::parseDosVersion(text)) << text;
}

}  // namespace
