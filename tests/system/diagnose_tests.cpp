// The real DIAGNOSE.COM in the DOS machine, started by DOS as a .COM program: its 8086-safe
// start-up refuses a CPU before the 386 with one Dutch line and exit code 24, before it asks
// anything of the BIOS or of DOS.
#include <gtest/gtest.h>

#include "tests/system/system_test_support.h"

namespace systemtest {
namespace {

TEST(DiagnoseStartUp, CpusBeforeThe386AreRefusedWithOneLine) {
    ScratchFolder scratch;
    const auto program = scratch.put("DIAGNOSE.COM", readFile(MERVOK_DIAGNOSE_COM));
    for (cpu::CpuModel cpu : {cpu::CpuModel::Intel8086, cpu::CpuModel::Intel286}) {
        const FinishedRun result = run(optionsFor(scratch, program), cpu);
        EXPECT_EQ(result.exitStatus(), 24);
        EXPECT_EQ(result.output(), "\r\n\aDit programma vereist een 80386-processor of beter.\r\n");
        ASSERT_EQ(result.outcome.trace.size(), 2u) << "one message, then the end";
        EXPECT_EQ(result.outcome.trace[1], "21h/4Ch terminate code=24");
    }
}

} // namespace
} // namespace systemtest
