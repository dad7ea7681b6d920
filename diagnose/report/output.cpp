#include "diagnose/report/output.h"

#include "diagnose/bios/bios.h"
#include "diagnose/bios/display.h"
#include "diagnose/report/saved_report.h"

namespace report {
namespace {

using bios::Registers;

// Code page 437's double-line box-drawing characters.
constexpr char TopLeft = '\xC9', TopRight = '\xBB', BottomLeft = '\xC8', BottomRight = '\xBC';
constexpr char Horizontal = '\xCD', Vertical = '\xBA', TeeLeft = '\xCC', TeeRight = '\xB9';

// The frame is 78 columns wide: the cursor never reaches the screen's last column, so no line
// wraps by itself.
constexpr uint8_t FrameColumns = LineChars + 4;

constexpr uint16_t DosStandardOutput = 1;

struct Destinations {
    Start start;
    bool screen;          // a display adapter answers: without one, nothing is shown
    uint16_t serialPort;  // COM1's base port, 0 when there is none or it is not used
    bool standardOutput;  // the plain copy to DOS's standard output
    bool file;            // the plain copy kept for the report's file (at boot)
};
Destinations destinations;

// The screen's last row, and the first below the frame's head (top border, title, divider),
// which stays where it is: a line feed in the last row scrolls only the rows from BodyRow down.
constexpr uint8_t LastRow = 24, BodyRow = 3, LastColumn = 79;
constexpr uint8_t NormalAttribute = 0x07;

void screenCharacter(char c) {
    if (!destinations.screen) return;
    // 10h/03h Get Cursor Position, page 0: DH the row.
    if (c == '\n' && bios::call(0x10, 0x0300).dh >= LastRow) {
        // 10h/06h Scroll Up Window by one row: CH, CL to DH, DL; BH the fill.
        bios::call(0x10, 0x0601, NormalAttribute << 8, BodyRow << 8, LastRow << 8 | LastColumn);
        return;
    }
    bios::call(0x10, 0x0E00 | static_cast<uint8_t>(c));  // 10h/0Eh Teletype Output, page 0
}

void screenRepeat(char c, uint8_t count) {
    while (count--) screenCharacter(c);
}

void screenText(const char* text) {
    while (*text) screenCharacter(*text++);
}

void screenFrameRow(char left, char right) {
    screenCharacter(left);
    screenRepeat(Horizontal, FrameColumns - 2);
    screenCharacter(right);
    screenText("\r\n");
}

// A line in the frame from the line's start; the cursor stays behind it, in the same line.
void screenFramed(const Line& line) {
    screenCharacter('\r');
    screenCharacter(Vertical);
    screenCharacter(' ');
    screenText(line.characters());
    screenRepeat(' ', LineChars - line.length());
    screenCharacter(' ');
    screenCharacter(Vertical);
}

void screenFramedLine(const Line& line) {
    screenFramed(line);
    screenText("\r\n");
}

// The UART's line status register: bit 5, the transmitter can take a byte.
constexpr uint8_t TransmitterEmpty = 0x20;

void serialCharacter(char c) {
    const uint16_t port = destinations.serialPort;
    if (!port) return;
    // A port that never becomes ready (a broken or missing chip that the BIOS data area still
    // names) costs one bounded wait; the report then goes on without it.
    for (uint32_t wait = 0; !(bios::inByte(port + 5) & TransmitterEmpty); ++wait) {
        if (wait == 100000) {
            destinations.serialPort = 0;
            return;
        }
    }
    bios::outByte(port, static_cast<uint8_t>(c));
}

// 9,600 baud, 8 data bits, no parity, 1 stop bit; DTR and RTS on, the port's interrupt off.
void openSerialPort(uint16_t port) {
    bios::outByte(port + 1, 0x00);  // interrupt enable: none
    bios::outByte(port + 3, 0x80);  // line control: divisor latch
    bios::outByte(port + 0, 12);    // 115,200 / 12 = 9,600 baud
    bios::outByte(port + 1, 0);
    bios::outByte(port + 3, 0x03);  // line control: 8N1
    bios::outByte(port + 4, 0x03);  // modem control: DTR, RTS
}

void dosWrite(const char* text, uint16_t count) {
    // 21h/40h Write File or Device: BX handle, CX count, DS:DX the bytes
    bios::call(0x21, 0x4000, DosStandardOutput, count, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text)));
}

// 21h/4400h Get Device Information: DX bit 7 a device, bit 1 the console's output.
bool standardOutputIsConsole() {
    const Registers out = bios::call(0x21, 0x4400, DosStandardOutput);
    return !out.carry() && (out.dx & 0x82) == 0x82;
}

// The plain copy: the line without the padding at its end, then CR LF.
void plainLine(const Line& line) {
    uint8_t length = line.length();
    while (length && line.characters()[length - 1] == ' ') --length;
    if (destinations.serialPort) {
        for (uint8_t i = 0; i < length; ++i) serialCharacter(line.characters()[i]);
        serialCharacter('\r');
        serialCharacter('\n');
    }
    if (destinations.standardOutput) {
        dosWrite(line.characters(), length);
        dosWrite("\r\n", 2);
    }
    if (destinations.file) keepLine(line.characters(), length);
}

Line labelled(const char* label) {
    Line line;
    line.text(label).padTo(ValueColumn - 2).text(*label ? ": " : "  ");
    return line;
}

}  // namespace

void open(Start start) {
    destinations.start = start;
    destinations.file = start == Start::Boot;
    if (start == Start::Boot) {
        destinations.serialPort = bios::peekWord(bios::DataAreaSegment, bios::DataAreaSerialPorts);  // COM1's base port
        if (destinations.serialPort) openSerialPort(destinations.serialPort);
    } else {
        destinations.standardOutput = !standardOutputIsConsole();
    }

    // Setting the current video mode again clears the screen in any adapter's text mode. Without
    // an adapter nothing goes to the screen: a BIOS may copy the screen's text to COM1, where it
    // would mix with the report.
    destinations.screen = display::probe() != display::Adapter::None;
    if (destinations.screen) {
        const Registers mode = bios::call(0x10, 0x0F00);  // 10h/0Fh Get Video Mode: AL the mode
        bios::call(0x10, mode.al & 0x7F);                 // 10h/00h Set Video Mode
    }

    Line title;
    title.format("DIAGNOSE 1.0 - systeemoverzicht, %s",
                 start == Start::Boot ? "opgestart vanaf de diskette" : "gestart onder DOS");
    screenFrameRow(TopLeft, TopRight);
    screenFramedLine(title);
    screenFrameRow(TeeLeft, TeeRight);
    plainLine(title);
}

void item(const char* label, const Line& value) {
    const char* rest = value.characters();
    uint8_t left = value.length();
    do {
        // A value that does not fit goes on below the value column, broken at its last space
        // that fits (or, without one, where it no longer fits).
        uint8_t piece = left;
        uint8_t next = left;
        if (left > ValueChars) {
            piece = next = ValueChars;
            for (uint8_t at = ValueChars; at; --at) {
                if (rest[at] == ' ') {
                    piece = at;
                    next = at + 1;
                    break;
                }
            }
        }
        Line line = labelled(label);
        for (uint8_t i = 0; i < piece; ++i) line.character(rest[i]);
        screenFramedLine(line);
        plainLine(line);
        rest += next;
        left -= next;
        label = "";
    } while (left);
}

void item(const char* label, const char* pattern, ...) {
    va_list values;
    va_start(values, pattern);
    Line value;
    value.formatList(pattern, values);
    va_end(values);
    item(label, value);
}

// The colour text screen's memory: a character and its attribute per cell.
constexpr bios::Segment TextScreenSegment = 0xB800;

void progress(const char* label, const Line& value) {
    Line line = labelled(label);
    line.text(value.characters());
    if (destinations.screen) {
        screenFramed(line);
        return;
    }
    // Without a display the progress goes only to the text screen's memory, in its first row:
    // not through the BIOS, whose copy of the screen on COM1 would mix with the report, and where
    // a PC without an adapter keeps nothing, but where an emulator's watcher sees the test move.
    for (uint8_t i = 0; i < line.length(); ++i) {
        bios::pokeWord(TextScreenSegment, 2 * i, uint16_t(0x0700 | uint8_t(line.characters()[i])));
    }
}

// The line that says where the report went, ending the report at boot. The file holds it too,
// as it stands when the report is saved.
void saveToFile() {
    const uint8_t drive = bios::peekByte(bios::programSegment(), BootDriveOffset);
    Line where;
    where.format(drive < 0x80 ? "opgeslagen in %c:\\%s" : "opgeslagen in schijf %2xh, %s",
                 drive < 0x80 ? 'A' + drive : drive, SavedReportName);
    Line closing[2] = {labelled("Rapport"), Line()};
    closing[0].text(where.characters());
    closing[1].text(EndLine);
    destinations.file = false;
    const char* failure = saveReport(closing, 2, drive);
    item("Rapport", "%s%s", failure && failure != PartlyWritten ? SavedReportRefused : "",
         failure ? failure : where.characters());
}

void prompt(const char* text) { screenText(text); }

void close() {
    if (destinations.start == Start::Boot) saveToFile();
    screenFrameRow(BottomLeft, BottomRight);
    Line end;
    end.text(EndLine);
    screenText(EndLine);
    screenText("\r\n");
    plainLine(end);
}

}  // namespace report
