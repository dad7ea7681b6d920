// Code page 437, the character set of a PC's text screen and of DOS's console, as Unicode: the
// one table that the DOS machine's console and a booted PC's serial port and screen are shown by.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The glyph that a PC's screen shows for `byte`: 01h is U+263A, 1Bh U+2190, 00h a blank, and
// printable ASCII is itself.
uint16_t codePage437Glyph(uint8_t byte);

// `codePoint` (below U+10000) appended as UTF-8.
void appendUtf8(std::string& text, uint16_t codePoint);

// The glyph of `byte` appended as UTF-8.
inline void appendGlyph(std::string& text, uint8_t byte) { appendUtf8(text, codePage437Glyph(byte)); }

}  // namespace host
