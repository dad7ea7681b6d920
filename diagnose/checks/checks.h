// The checks of the report, in the order in which they are shown. Each one writes its own lines
// through report::item; a check that cannot run on this machine says so.
#pragma once

#include "diagnose/report/output.h"

namespace checks {

void processor();                                  // class, CPUID vendor, family, model and stepping
void coprocessor();                                // the FPU
void memorySizes();                                // conventional (INT 12h) and extended memory (INT 15h E801h or 88h)
void memoryTest(report::Start start);              // conventional memory above the program, non-destructive
void memoryAboveOneMegabyte(report::Start start);  // at boot: all usable memory above 1 MB
void diskettes();                                  // diskette drives and their types
void hardDisks();                                  // hard disks and their geometry
void video();                                      // video adapter class
void ports();                                      // serial and parallel ports from the BIOS data area
void keyboardController();                         // the 8042's answer to its interface test
void clock();                                      // the real-time clock's date and time
void cmos();                                       // the CMOS's battery and checksum status

}  // namespace checks
