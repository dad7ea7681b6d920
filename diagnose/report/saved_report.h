// The report's file on the diagnosis diskette, OPSTART.TXT: the image build makes it with this
// very size (diagnosis-disk/make_image.cmake reads the number from here), its clusters in one
// run, and at every boot DIAGNOSE writes the report over its sectors. Its size and the FAT are
// never written, so the file system stays as the build made it.
#pragma once

#include <stdint.h>

#include "diagnose/bios/bios.h"
#include "diagnose/report/line.h"

namespace report {

constexpr uint16_t SavedReportBytes = 4096;
// As the name stands in a directory entry: eight characters of name, three of extension. Both
// names inline, so that the program holds one copy of each, not one per file that uses it.
inline constexpr char SavedReportEntryName[] = "OPSTART TXT";
inline constexpr char SavedReportName[] = "OPSTART.TXT";

// A plain line of the report, kept for the file; lines that no longer fit are left out, and the
// file then says that it was cut.
void keepLine(const char* characters, uint8_t length);

// The real-time clock's date (1Ah/04h) and time (1Ah/02h) as the report's clock line read them,
// kept for the file's date and time: the clock is read once. A reading that failed, or a year that
// a directory entry cannot hold, keeps nothing.
void keepClock(const bios::Registers& date, const bios::Registers& time);

// Writes the kept lines, then `last` (the lines that close the report), to OPSTART.TXT in the root
// directory of the BIOS drive `drive`, padded to the file's size, and sets the file's date and time
// to the kept clock's. Null when the report is saved, else why it is not.
const char* saveReport(const Line* last, uint8_t lastCount, uint8_t drive);

}  // namespace report
