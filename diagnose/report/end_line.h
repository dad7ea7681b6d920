// The last line of every diagnosis report: who reads the report (a person, `mervok boot`, a
// terminal program on COM1, a script) knows from it that the report is complete.
#pragma once

namespace report {

constexpr char EndLine[] = "Einde van het DIAGNOSE-rapport.";

}  // namespace report
