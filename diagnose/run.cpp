// The diagnosis program: the report's order, and its end for each way the program was started.
#include "diagnose/bios/bios.h"
#include "diagnose/checks/checks.h"

namespace diagnose {
namespace {

// The boot sector's PSP-shaped block begins with INT 19h where DOS's PSP has INT 20h.
report::Start howStarted() {
    return bios::peekByte(bios::programSegment(), 1) == 0x19 ? report::Start::Boot : report::Start::Dos;
}

[[noreturn]] void restartMachine() {
    report::prompt("Druk op een toets om opnieuw op te starten.");
    bios::call(0x16, 0x0000);           // 16h/00h Read Key
    for (;;) bios::call(0x19, 0x0000);  // 19h Bootstrap Loader: start from the diskette again
}

[[noreturn]] void endProgram() {
    for (;;) bios::call(0x21, 0x4C00);  // 21h/4Ch Terminate with Return Code 0
}

}  // namespace

[[noreturn]] void run() {
    const report::Start start = howStarted();
    report::open(start);
    checks::processor();
    checks::coprocessor();
    checks::memorySizes();
    checks::memoryTest(start);
    checks::memoryAboveOneMegabyte(start);
    checks::diskettes();
    checks::hardDisks();
    checks::video();
    checks::ports();
    checks::keyboardController();
    checks::clock();
    checks::cmos();
    report::close();
    if (start == report::Start::Boot) restartMachine();
    endProgram();
}

}  // namespace diagnose
