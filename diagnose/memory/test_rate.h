// How fast the memory test goes through the memory above 1 MB on QEMU, for the time bounds that
// wait for a report (`mervok boot`'s default bound, the boot tests): the one place that knows it,
// to be measured again whenever the test's patterns change.
#pragma once

#include <stdint.h>

namespace memory {

// Measured on QEMU (this project's kind of PC, its CPU emulated): about 70 MB a second on an idle
// machine, about 40 on a busy one, lower at times.
constexpr uint64_t MeasuredTestBytesPerSecond = 70'000'000;

// What a time bound counts on: half the measured rate, for a machine busy with other work.
constexpr uint64_t TestBytesPerSecond = MeasuredTestBytesPerSecond / 2;

} // namespace memory
