#include "diagnose/report/saved_report.h"

#include "diagnose/bios/bios.h"
#include "diagnose/bios/diskette.h"
#include "diagnose/report/report_file.h"

namespace report {
namespace {

using bios::Registers;

// The file's text: CR LF lines, then the end of text for DOS (1Ah), then zeros to the file's size.
// Room is kept for the line that says the report was cut and for the closing lines.
constexpr uint16_t ClosingRoom = 4 * (LineChars + 2) + 1;
[[gnu::section(".noinit.report")]] char text[SavedReportBytes];
uint16_t textLength;
bool cut;

void append(const char* characters, uint16_t length) {
    for (uint16_t i = 0; i < length && textLength < SavedReportBytes; ++i) text[textLength++] = characters[i];
}

void appendLine(const Line& line) {
    append(line.characters(), line.length());
    append("\r\n", 2);
}

uint8_t fromBcd(uint8_t value) { return static_cast<uint8_t>((value >> 4) * 10 + (value & 0x0F)); }

// The file's date and time in a directory entry's form, from the clock's reading that the report
// shows; not kept without a clock.
struct Stamp {
    uint16_t date;
    uint16_t time;
    bool kept;
};
Stamp stamp;

}  // namespace

void keepClock(const Registers& day, const Registers& clock) {
    if (day.carry() || clock.carry()) return;
    const uint16_t year = fromBcd(day.ch) * 100 + fromBcd(day.cl);
    if (year < 1980 || year > 2107) return;
    stamp.date = uint16_t((year - 1980) << 9 | fromBcd(day.dh) << 5 | fromBcd(day.dl));
    stamp.time = uint16_t(fromBcd(clock.ch) << 11 | fromBcd(clock.cl) << 5 | fromBcd(clock.dh) / 2);
    stamp.kept = true;
}

void keepLine(const char* characters, uint8_t length) {
    if (cut) return;
    if (textLength + length + 2 > SavedReportBytes - ClosingRoom) {
        cut = true;
        return;
    }
    append(characters, length);
    append("\r\n", 2);
}

const char* saveReport(const Line* last, uint8_t lastCount, uint8_t drive) {
    if (cut) {
        Line note;
        note.text("(het rapport is ingekort: het past niet in ").text(SavedReportName).character(')');
        appendLine(note);
    }
    for (uint8_t i = 0; i < lastCount; ++i) appendLine(last[i]);
    append("\x1A", 1);
    while (textLength < SavedReportBytes) text[textLength++] = 0;

    diskette::use(drive);
    ReportFile file;
    if (const char* refusal = findReportFile(file)) return refusal;
    if (const char* refusal = proveOwnClusters(file)) return refusal;
    if (const char* failure = writeReportFile(file, text)) return failure;
    // The entry's date and time: when this report was made.
    if (stamp.kept) stampReportFile(file, stamp.date, stamp.time);
    return nullptr;
}

}  // namespace report
