// The report as DIAGNOSE keeps it for its file OPSTART.TXT (report_file.h), and the save.
#pragma once

#include <stdint.h>

#include "diagnose/bios/bios.h"
#include "diagnose/report/line.h"
#include "diagnose/report/report_file.h"

namespace report {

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
