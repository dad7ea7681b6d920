// The console: code page 437 on a terminal, and keys that run out.
#include "machine/console.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "tests/machine/machine_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage437, ShowsBlocksAndLetsTheConsoleControlsThrough) {
    EXPECT_EQ(machine::codePage437ToUtf8("\xB1\xDB"), "\u2592\u2588");
    EXPECT_EQ(machine::codePage437ToUtf8("a\r\n\a\b\tz"), "a\r\n\a\b\tz");
    EXPECT_EQ(machine::codePage437ToUtf8("\x84\x9E\xE1\xFF\x7F"), "\u00E4\u20A7\u00DF\u00A0\u2302");
    // Escape shows its glyph: a DOS program cannot drive the host's terminal.
    EXPECT_EQ(machine::codePage437ToUtf8("\x1B[2J"), "\u2190[2J");
}

TEST(Keys, ScriptedKeysRunOutWithAFault) {
    machinetest::ScratchFolder folder;
    machine::Options options = machinetest::quietOptions(folder);
    options.keys = std::string("\0H\r", 3);
    machine::Machine dos(options);
    EXPECT_EQ(dos.readKey(), 0);
    EXPECT_EQ(dos.readKey(), 'H');
    EXPECT_EQ(dos.readKey(), '\r');
    EXPECT_THROW(dos.readKey(), machine::Fault);
    EXPECT_EQ(dos.trace().lines().back(), "21h/07h key -> none");
}

}  // namespace
