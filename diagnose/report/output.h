// Where the report goes: the screen, in a frame of box-drawing characters (code page 437), and as
// plain lines to the serial port COM1 and the file OPSTART.TXT on the diskette (at boot) or to
// DOS's standard output when that is not the console itself (under DOS, so that
// `DIAGNOSE > RAPPORT.TXT` keeps the report).
#pragma once

#include "diagnose/report/end_line.h"
#include "diagnose/report/line.h"

namespace report {

enum class Start : uint8_t {
    Dos,
    Boot
};

// The column where a value begins, after its label and ": ".
constexpr uint8_t ValueColumn = 22;
// The characters of a value in one line; the rest continues in the lines below, at ValueColumn.
constexpr uint8_t ValueChars = LineChars - ValueColumn;

// Clears the screen and shows the frame's head with the title; the title also goes to the plain copies.
void open(Start start);

// One report line: `label`, then ": " and the value at ValueColumn; a value of more than
// ValueChars characters goes on in the lines below, under the value column.
void item(const char* label, const Line& value);
// The same, with the value made by Line::format from `pattern` and its values.
void item(const char* label, const char* pattern, ...);

// A test's progress, shown on the screen only, in the line where its result will stand.
void progress(const char* label, const Line& value);

// A text on the screen only, where the cursor stands (nothing without a display).
void prompt(const char* text);

// At boot, saves the report in its file on the boot drive and says where it went; then closes the
// frame and writes the fixed end line: the report is complete.
void close();

// Where the boot sector's PSP-shaped block holds the BIOS drive it started from.
constexpr uint16_t BootDriveOffset = 4;

}  // namespace report
