// What a booted PC shows, decoded for a terminal: the serial port's bytes with pictures in place
// of control characters, and the text screen's cells as their glyphs.
#include "pc/code_page_437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string decodeInPieces(const std::string& bytes, size_t pieceBytes) {
    pc::SerialText serial;
    std::string text;
    for (size_t start = 0; start < bytes.size(); start += pieceBytes) {
        const std::string piece = bytes.substr(start, pieceBytes);
        text += serial.decode(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    }
    return text + serial.finish();
}

// Every byte that a terminal takes as a control: C0, DEL, and C1 in its UTF-8 form (C2 80-9F).
bool holdsControl(const std::string& text, const std::string& allowed) {
    for (size_t index = 0; index < text.size(); ++index) {
        const uint8_t byte = uint8_t(text[index]);
        if ((byte < 0x20 || byte == 0x7F) && allowed.find(char(byte)) == std::string::npos) return true;
        if (byte == 0xC2 && index + 1 < text.size() && uint8_t(text[index + 1]) < 0xA0) return true;
    }
    return false;
}

TEST(SerialText, ControlCharactersShowAsPictures) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Einde\r\n", "Einde\n"},                                    // CR LF is one line end
        {"a\tb\nc", "a\tb\nc"},                                      // TAB and LF pass
        {"\x1b]0;title\a\x1b[2J", "\u241b]0;title\u2407\u241b[2J"},  // a title and a clear
        {std::string("\0\x08\x7f", 3), "\u2400\u2408\u2421"},        // NUL, backspace, DEL
        {"over\rwritten", "over\rwritten"},                          // a CR alone stays
        {"\x9b"
         "31m",
         "\u00a2"
         "31m"},                                             // no C1: 9Bh is a glyph
        {"\xc9\xcd\xbb \x82", "\u2554\u2550\u2557 \u00e9"},  // box drawing, e acute
        {"end\r", "end\r"},                                  // a CR held to the end
    };
    for (const Case& example : cases) {
        for (size_t pieceBytes : {size_t(1), size_t(3), example.bytes.size()}) {
            EXPECT_EQ(decodeInPieces(example.bytes, pieceBytes), example.text)
                << "bytes '" << example.bytes << "' in pieces of " << pieceBytes;
        }
    }
}

TEST(SerialText, NoByteReachesATerminalAsAControl) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every += char(byte);
    const std::string text = decodeInPieces(every, every.size());
    EXPECT_FALSE(holdsControl(text, "\t\n\r")) << text;
}

TEST(ScreenRows, CellsShowTheirGlyphs) {
    // Two rows of four cells: characters with attribute 07h.
    const std::string characters = std::string("A\x1b\x01 ") + std::string("\xb0\0\0\0", 4);
    std::string memory;
    for (char character : characters) memory += std::string{character, '\x07'};
    const std::vector<std::string> rows =
        pc::screenRows(reinterpret_cast<const uint8_t*>(memory.data()), memory.size(), 4);
    EXPECT_EQ(rows, (std::vector<std::string>{"A\u2190\u263a", "\u2591"}));

    std::string every;
    for (int byte = 0; byte < 256; ++byte) every += std::string{char(byte), '\x1b'};
    for (const std::string& row : pc::screenRows(reinterpret_cast<const uint8_t*>(every.data()), every.size(), 16))
        EXPECT_FALSE(holdsControl(row, "")) << row;
}

}  // namespace
