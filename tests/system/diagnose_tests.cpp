// The real DIAGNOSE.COM in the DOS machine, started by DOS as a .COM program: its 8086-safe
// start-up refuses a CPU before the 386 with one Dutch line and exit code 24, before it asks
// anything of the BIOS or of DOS.
#include <gtest/gtest.h>

#include "tests/system/system_test_support.h"

namespace systemtest {
namespace {

TEST(DiagnoseStartUp, CpusBeforeThe386AreRefusedWithOneLine) {
    ScratchFolder scratch;
    expectRefusedBeforeThe386(scratch, scratch.put("DIAGNOSE.COM", readFile(MERVOK_DIAGNOSE_COM)));
}

}  // namespace
}  // namespace systemtest
