// The message catalogue: its texts as stored, the status placeholder, and the texts for drive B.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/console/catalogue.h"
#include "program/console/messages.h"
#include "program/run/run.h"

namespace {

using console::MsgBanner;

// A text up to, not including, its terminator.
std::string shown(const char* text) { return std::string(text, std::string(text).find('$')); }

// Splits at CR LF and keeps what follows the last break, even if empty. "a\r\nb\r\n" gives "a",
// "b" and "", so the count is one more than the number of breaks.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        result.push_back(text.substr(start, at - start));
    }
    result.push_back(text.substr(start));  // what follows the last line break
    return result;
}

// One row of expectations. The text pointer is not const because the program fills in a status in
// the stored text itself.
struct Message {
    const char* name;
    char* text;
    // How the text opens: line break and bell, line break without bell, neither of them, or a
    // space where it continues a line already on the screen.
    enum Start {
        CrLfBel,
        CrLf,
        Plain,
        Blank
    } start;
    bool endsWithLineBreak;
    // Whether the text holds "(AX=xxxxh)", whose four x's formatStatus replaces with digits.
    bool placeholder;
};

// Rows point at the program's own buffers, so they show a text as it is at that moment, changed or
// not. The banner is left out, as its block characters would fail the plain ASCII check; it has
// tests of its own.
const std::vector<Message>& catalogue() {
    using namespace console;
    static const std::vector<Message> messages = {
        {"MsgNotFound", MsgNotFound, Message::CrLfBel, true, false},
        {"MsgReadError", MsgReadError, Message::CrLfBel, true, true},
        {"MsgWriteError", MsgWriteError, Message::CrLfBel, true, true},
        {"MsgNoImage", MsgNoImage, Message::CrLfBel, true, false},
        {"MsgInsert360", MsgInsert360, Message::CrLf, false, false},
        {"MsgInsert720", MsgInsert720, Message::CrLf, false, false},
        {"MsgInsert144", MsgInsert144, Message::CrLf, false, false},
        {"MsgInsertTail", MsgInsertTail, Message::Blank, true, false},
        {"MsgSizeError", MsgSizeError, Message::CrLfBel, true, true},
        {"MsgWrongType", MsgWrongType, Message::CrLfBel, true, false},
        {"MsgSeekError", MsgSeekError, Message::CrLfBel, true, true},
        {"MsgAborted", MsgAborted, Message::CrLfBel, true, false},
        {"MsgTypeError", MsgTypeError, Message::CrLfBel, true, false},
        {"MsgWriteProtected", MsgWriteProtected, Message::Plain, true, false},
        {"MsgReformat", MsgReformat, Message::Plain, true, false},
        {"MsgNoTrailer", MsgNoTrailer, Message::CrLfBel, true, false},
        {"MsgNoMemory", MsgNoMemory, Message::CrLfBel, true, true},
        {"MsgWriting", MsgWriting, Message::CrLf, true, false},
        {"MsgNormalEnd", MsgNormalEnd, Message::CrLf, true, false},
    };
    return messages;
}

// Tests here change texts that are global to the program. Resetting before and after keeps a
// filled-in status or a drive B text from reaching the next test.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { run::resetForNextRun(); }
    void TearDown() override { run::resetForNextRun(); }
};

TEST_F(Catalogue, EveryTextHasTheSharedShape) {
    for (const Message& message : catalogue()) {
        SCOPED_TRACE(message.name);
        const std::string stored(message.text);
        // The first dollar sign must also be the last character, which rules out a second one.
        ASSERT_EQ(stored.find('$'), stored.size() - 1) << "one terminator, at the end";
        const std::string text = shown(message.text);
        switch (message.start) {
        case Message::CrLfBel: EXPECT_EQ(text.substr(0, 3), "\r\n\a"); break;
        case Message::CrLf:
            EXPECT_EQ(text.substr(0, 2), "\r\n");
            EXPECT_NE(text[2], '\a');
            break;
        case Message::Plain:
            EXPECT_NE(text[0], '\r');
            EXPECT_NE(text[0], '\a');
            break;
        case Message::Blank: EXPECT_EQ(text[0], ' '); break;
        }
        EXPECT_EQ(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n", message.endsWithLineBreak);
        EXPECT_EQ(text.find("(AX=xxxxh)") != std::string::npos, message.placeholder);
        if (message.placeholder) {
            // "(AX=" is four characters long, so the first x of the whole text must stand four
            // places behind the parenthesis.
            EXPECT_EQ(text.find('x'), text.find("(AX=xxxxh)") + 4) << "the first 'x' is the placeholder's";
            // The first and the last find agree, so there is one placeholder.
            EXPECT_EQ(text.find("(AX=xxxxh)"), text.rfind("(AX=xxxxh)"));
        }
        // Seven-bit characters, line breaks and the bell; unsigned, so that a code above 0x7F
        // compares as a large number.
        for (unsigned char c : text) {
            EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\a') << int(c);
        }
        // Every line break is CR LF.
        for (size_t at = 0; at < text.size(); ++at) {
            // Both directions are checked: a line feed needs its carriage return before it, and a
            // carriage return its line feed after it.
            if (text[at] == '\n') {
                EXPECT_TRUE(at > 0 && text[at - 1] == '\r');
            }
            if (text[at] == '\r') {
                EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == '\n');
            }
        }
    }
}

TEST_F(Catalogue, PromptLinesAreAsWideAsTheyShouldBe) {
    // The head and the tail make one screen line; no screen line of any message is wider than 74.
    const std::string tailLine = lines(shown(console::MsgInsertTail))[0];
    // The head starts with a line break and ends without one, so its screen line is the last
    // element; the tail's first line continues it.
    EXPECT_EQ(lines(shown(console::MsgInsert720)).back().size() + tailLine.size(), 73u);
    EXPECT_EQ(lines(shown(console::MsgInsert360)).back().size() + tailLine.size(), 74u);
    EXPECT_EQ(lines(shown(console::MsgInsert144)).back().size() + tailLine.size(), 74u);
    for (const Message& message : catalogue()) {
        for (const std::string& line : lines(shown(message.text))) EXPECT_LE(line.size(), 74u) << message.name;
    }
}

TEST_F(Catalogue, BannerHasItsShape) {
    const std::string banner = shown(MsgBanner);
    const std::vector<std::string> all = lines(banner);
    // 22 breaks and the empty remainder behind the last one.
    ASSERT_EQ(all.size(), 23u) << "22 line breaks for drive A";
    EXPECT_EQ(all.back(), "") << "the banner ends with a line break";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(all[i], "") << "six empty lines first";

    // The ten logo lines are elements 6 to 15; the trace numbers them 1 to 10.
    for (int i = 6; i < 16; ++i) {
        SCOPED_TRACE("logo line " + std::to_string(i - 5));
        const std::string& line = all[i];
        const size_t indent = line.find_first_not_of(' ');
        EXPECT_EQ(indent, i == 6 ? 5u : 13u);
        EXPECT_NE(line.back(), ' ');
        // Starts at the first character that is not a space, so the one before it is a space from
        // the indent.
        for (size_t at = indent; at < line.size(); ++at) {
            // Unsigned, because 0xDB and 0xB1 in a signed char are negative and would never equal
            // these constants.
            const unsigned char c = line[at], before = line[at - 1];
            // 0xB1 is shade and 0xDB a full block in code page 437. B1 B1 DB passes; DB DB fails
            // at its second block, and B1 followed by a space fails at the space.
            if (c == 0xDB) {
                EXPECT_EQ(before, 0xB1) << "a full block closes a run of shade";
            }
            if (before == 0xB1) {
                EXPECT_TRUE(c == 0xB1 || c == 0xDB) << "a run of shade ends in a full block";
            }
            const bool block = c == ' ' || c == 0xB1 || c == 0xDB;
            // Capitals are allowed on element 15 alone; the check behind the loop makes sure that
            // some are there.
            EXPECT_TRUE(block || (i == 15 && c >= 'A' && c <= 'Z')) << "blocks, and capitals on the tenth line";
        }
    }
    EXPECT_NE(all[15].find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << "words on the tenth line";
    EXPECT_EQ(all[16], "");
    // Searching backwards from position 0 can match only at the start of the line.
    EXPECT_EQ(all[17].rfind("MERVOK - ", 0), 0u);
    EXPECT_NE(all[17].find(" - 15/05/1995"), std::string::npos);
    EXPECT_EQ(all[18], "");
    EXPECT_EQ(all[19], "Dit programma maakt van een geformatteerde, lege diskette in station A:");
    EXPECT_EQ(all[20], "een kant-en-klare DIAGNOSE-diskette.");
    EXPECT_EQ(all[21], "Geef de optie B: mee, als u de diskette in station B: wilt maken.");
    for (const std::string& line : all) EXPECT_LE(line.size(), 72u);
}

TEST_F(Catalogue, DriveBNamesDriveBAndDropsTheOptionHint) {
    console::adaptTextsForDriveB();
    const std::vector<std::string> banner = lines(shown(MsgBanner));
    // One less than for drive A, as the line with the hint about option B: is gone. Element 21,
    // the hint in the other banner, is now the empty remainder.
    ASSERT_EQ(banner.size(), 22u) << "21 line breaks for drive B";
    EXPECT_EQ(banner[19], "Dit programma maakt van een geformatteerde, lege diskette in station B:");
    EXPECT_EQ(banner[20], "een kant-en-klare DIAGNOSE-diskette.");
    EXPECT_EQ(banner[21], "");
    EXPECT_EQ(shown(console::MsgInsertTail),
              " in drive B: en toets\r\nENTER om verder te gaan (of ESC om te stoppen).\r\n");
    // The logo and every other text are untouched.
    for (const Message& message : catalogue()) {
        // The tail names drive B by now and is skipped. For the others the test is that "B:" does
        // not occur, not that they are equal byte for byte.
        if (message.text != console::MsgInsertTail) {
            EXPECT_EQ(std::string(message.text).find("B:"), std::string::npos) << message.name;
        }
    }
}

// The host tools read the texts as constants (console::stored) and take their first lines with
// firstLineOf: each must be what the program holds, and each line what the program prints.
TEST_F(Catalogue, HostConstantsAndFirstLinesAreWhatTheProgramPrints) {
    // Pairs the program's changeable text with the host's constant and the first line that the
    // host derives from that constant.
    struct Line {
        const char* name;
        char* text;
        const char* constant;
        std::string firstLine;
    };
    // Two rounds: zero must be padded to four digits, and 0xBEEF gives letters.
    for (uint16_t status : {uint16_t{0}, uint16_t{0xBEEF}}) {
        // The round before has overwritten the placeholders, so without a reset the texts would no
        // longer equal their constants.
        run::resetForNextRun();
// Makes one row for each entry of MERVOK_STORED_TEXTS. The entry's name serves as label, as
// program text and as host constant; its value is not used.
#define MERVOK_LINE_CASE(name, value)                                                                                  \
    {#name, console::name, console::stored::name, console::firstLineOf(console::stored::name, status).text},
        const Line cases[] = {MERVOK_STORED_TEXTS(MERVOK_LINE_CASE)};
#undef MERVOK_LINE_CASE
        for (const Line& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with status " + std::to_string(status));
            // Has to come before formatStatus, which changes the program's text but not the
            // constant.
            EXPECT_EQ(std::string(c.text), std::string(c.constant));
            if (std::string(c.text).find("(AX=xxxxh)") != std::string::npos) console::formatStatus(c.text, status);
            std::string printed = shown(c.text);
            // Leading line breaks and the bell are dropped, so that the first line is the first
            // one with something on it; for the banner that skips its six empty lines.
            printed.erase(0, printed.find_first_not_of("\r\n\a"));
            // A text without a further line break is compared whole.
            EXPECT_EQ(c.firstLine, printed.substr(0, printed.find("\r\n")));
        }
    }
}

TEST_F(Catalogue, FormatStatusWritesFourUpperCaseDigits) {
    struct Case {
        uint16_t status;
        const char* shown;
    };
    // The values cover padding (10 gives 000A), capitals for A to F, the largest status, and zeros
    // on both sides of a digit.
    for (const Case& c : {Case{0, "(AX=0000h)"}, Case{10, "(AX=000Ah)"}, Case{0xFFFF, "(AX=FFFFh)"},
                          Case{0x0300, "(AX=0300h)"}, Case{0xBEEF, "(AX=BEEFh)"}}) {
        // Needed in each round, as the placeholder is gone once a status has been written over it.
        run::resetForNextRun();
        console::formatStatus(console::MsgReadError, c.status);
        EXPECT_EQ(shown(console::MsgReadError),
                  std::string("\r\n\aFout tijdens lezen bestand MERVOK.EXE ") + c.shown + ".\r\n");
    }
    // In a two-line text, only the placeholder changes.
    console::formatStatus(console::MsgNoMemory, 8);
    EXPECT_EQ(shown(console::MsgNoMemory), "\r\n\aDOS-funktie 48H \"allocate memory\" mislukt (AX=0008h).\r\n"
                                           "Dit programma vereist ca.100 kilobytes vrij geheugen.\r\n");
}

}  // namespace
