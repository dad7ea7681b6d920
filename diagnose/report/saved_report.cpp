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
    for (const char* end = characters + length; characters < end && textLength < SavedReportBytes; ++characters) {
        text[textLength++] = *characters;
    }
}

// One call for every line of the file, so that the program holds one copy of its steps.
[[gnu::noinline]] void appendLine(const char* characters, uint8_t length) {
    append(characters, length);
    append("\r\n", 2);
}

// A packed BCD byte's value: its high digit counts 10, not 16.
[[gnu::noinline]] uint16_t fromBcd(uint16_t value) { return uint16_t(value - (value >> 4) * 6); }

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
    // The years since 1980 (a directory entry holds 0 to 127), the month and the day; the hours,
    // the minutes and the seconds / 2.
    const uint16_t years = uint16_t(fromBcd(day.ch) * 100 + fromBcd(day.cl) - 1980);
    if (years > 2107 - 1980) return;
    stamp.date = uint16_t((years << 4 | fromBcd(day.dh)) << 5 | fromBcd(day.dl));
    stamp.time = uint16_t((fromBcd(clock.ch) << 6 | fromBcd(clock.cl)) << 5 | fromBcd(clock.dh) >> 1);
    stamp.kept = true;
}

void keepLine(const char* characters, uint8_t length) {
    if (cut) return;
    if (uint16_t(textLength + length) > SavedReportBytes - ClosingRoom - 2) {  // 2: its CR LF
        cut = true;
        return;
    }
    appendLine(characters, length);
}

const char* saveReport(const Line* last, uint8_t lastCount, uint8_t drive) {
    if (cut) {
        Line note;
        note.format("(het rapport is ingekort: het past niet in %s)", SavedReportName);
        appendLine(note.characters(), note.length());
    }
    for (uint8_t i = 0; i < lastCount; ++i) appendLine(last[i].characters(), last[i].length());
    append("\x1A", 1);
    for (uint16_t at = textLength; at < SavedReportBytes; ++at) text[at] = 0;

    diskette::use(drive);
    if (const char* refusal = findReportFile()) return refusal;
    if (const char* refusal = proveOwnClusters()) return refusal;
    if (const char* failure = writeReportFile(text)) return failure;
    // The entry's date and time: when this report was made.
    if (stamp.kept) stampReportFile(stamp.date, stamp.time);
    return nullptr;
}

}  // namespace report
