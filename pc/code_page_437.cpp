#include "pc/code_page_437.h"

namespace pc {

namespace {

// Unicode code points of the glyphs of code page 437: 00h-1Fh, then 7Fh-FFh.
constexpr uint16_t LowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr uint16_t HighGlyphs[129] = {
    0x2302,  // 7Fh
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr uint8_t Tab = 0x09;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t Delete = 0x7F;
// U+2400 SYMBOL FOR NULL and the 31 after it picture the C0 controls; DEL's picture is apart.
constexpr uint16_t FirstControlPicture = 0x2400;
constexpr uint16_t DeletePicture = 0x2421;

void appendUtf8(std::string& text, uint16_t codePoint) {
    if (codePoint < 0x80) {
        text += char(codePoint);
    } else if (codePoint < 0x800) {
        text += char(0xC0 | (codePoint >> 6));
        text += char(0x80 | (codePoint & 0x3F));
    } else {
        text += char(0xE0 | (codePoint >> 12));
        text += char(0x80 | ((codePoint >> 6) & 0x3F));
        text += char(0x80 | (codePoint & 0x3F));
    }
}

void appendGlyph(std::string& text, uint8_t byte) {
    if (byte < 0x20) appendUtf8(text, LowGlyphs[byte]);
    else if (byte < Delete) text += char(byte);
    else appendUtf8(text, HighGlyphs[byte - Delete]);
}

} // namespace

std::string SerialText::decode(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        const uint8_t byte = bytes[index];
        if (carriageReturnHeld_) {
            carriageReturnHeld_ = false;
            if (byte != LineFeed) text += char(CarriageReturn);
        }
        if (byte == CarriageReturn) carriageReturnHeld_ = true;
        else if (byte == LineFeed || byte == Tab) text += char(byte);
        else if (byte < 0x20) appendUtf8(text, uint16_t(FirstControlPicture + byte));
        else if (byte == Delete) appendUtf8(text, DeletePicture);
        else appendGlyph(text, byte);
    }
    return text;
}

std::string SerialText::finish() {
    if (!carriageReturnHeld_) return {};
    carriageReturnHeld_ = false;
    return std::string(1, char(CarriageReturn));
}

std::vector<std::string> screenRows(const uint8_t* memory, size_t bytes, size_t columns) {
    std::vector<std::string> rows;
    const size_t rowBytes = columns * 2;
    for (size_t start = 0; columns > 0 && start + rowBytes <= bytes; start += rowBytes) {
        size_t used = columns;
        while (used > 0 && (memory[start + (used - 1) * 2] == ' ' || memory[start + (used - 1) * 2] == 0)) --used;
        std::string row;
        for (size_t column = 0; column < used; ++column) appendGlyph(row, memory[start + column * 2]);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace pc
