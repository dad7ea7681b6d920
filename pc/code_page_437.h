// What a booted PC shows, as UTF-8 text that any terminal shows as it is: the bytes it sends to
// its serial port, and the cells of its text screen. Both are code page 437; no byte of the
// guest ever reaches the terminal as a control character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The bytes of a serial port as they arrive, in pieces. LF, TAB and CR pass as themselves (CR
// LF becomes LF); every other C0 control character and DEL becomes its Unicode control picture
// (ESC shows as U+241B), so that a guest cannot move the cursor, clear the terminal or change
// its title; the rest is code page 437.
class SerialText {
public:
    std::string decode(const uint8_t* bytes, size_t count);
    // A CR still held back at the end of the stream, to see whether LF follows.
    std::string finish();

private:
    bool carriageReturnHeld_ = false;
};

// The rows of a text screen's memory (a character byte and an attribute byte per cell,
// `columns` cells a row), each without its trailing blanks. Every byte is the glyph the screen
// shows for it: 01h is U+263A, 1Bh U+2190, 00h a blank.
std::vector<std::string> screenRows(const uint8_t* memory, size_t bytes, size_t columns);

}  // namespace pc
