/*
 * Turns code page 437 bytes into UTF-8, for a serial stream and for text screen memory. The stream
 * decoder carries one bit from call to call, a CR whose successor has not yet come, so pieces must
 * be decoded in order and finish() called after the last. The screen conversion keeps no state.
 */
#include "pc/code_page_437.h"

#include "host/code_page_437.h"

namespace pc {

using host::appendGlyph;
using host::appendUtf8;

namespace {

constexpr uint8_t Tab = 0x09;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t Delete = 0x7F;
// U+2400 SYMBOL FOR NULL and the 31 after it picture the C0 controls; DEL's picture is apart.
constexpr uint16_t FirstControlPicture = 0x2400;
constexpr uint16_t DeletePicture = 0x2421;

}  // namespace

std::string SerialText::decode(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        const uint8_t byte = bytes[index];
        // The byte after a CR settles it, even when it comes in the next call: 0D 0A gives LF
        // alone, 0D 41 gives CR and A.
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
    // Cleared so that a second call returns nothing.
    carriageReturnHeld_ = false;
    return std::string(1, char(CarriageReturn));
}

std::vector<std::string> screenRows(const uint8_t* memory, size_t bytes, size_t columns) {
    std::vector<std::string> rows;
    const size_t rowBytes = columns * 2;
    // A row that is cut short at the end is left out. Zero columns must stop the loop here, since
    // start would never advance.
    for (size_t start = 0; columns > 0 && start + rowBytes <= bytes; start += rowBytes) {
        size_t used = columns;
        while (used > 0 && (memory[start + (used - 1) * 2] == ' ' || memory[start + (used - 1) * 2] == 0)) --used;
        std::string row;
        for (size_t column = 0; column < used; ++column) appendGlyph(row, memory[start + column * 2]);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace pc
