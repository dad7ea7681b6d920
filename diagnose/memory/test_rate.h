// How fast the memory test goes through the memory above 1 MB on QEMU, for the time bounds that
// wait for a report (`mervok boot`'s default bound, the boot tests): the one place that knows it,
// to be measured again whenever the test's patterns change.
#pragma once

#include <stdint.h>

namespace memory {

// Measured on QEMU (this project's kind of PC, its CPU emulated), with the moving inversions
// after the other patterns (about three times their passes): `mervok boot` of DIAG720.IMG with
// -cpu pentium, the report's time for -m 512 less that for -m 64, 448 MB in 33.7 s, 13.3 MB a
// second on a machine busy with other work (load average 12 on 15 cores); before the moving
// inversions the test ran about 70 MB a second idle, about 40 busy. Since its scans run in
// assembly the same 448 MB take 17.6 to 18.1 s on that machine lightly loaded (load average 3 to
// 4; 24 to 25.5 s before), about 25 MB a second: the figure kept here is the busier, slower one,
// which the faster test only makes safer.
constexpr uint64_t MeasuredTestBytesPerSecond = 13'300'000;

// What a time bound counts on: half the measured rate, for a machine busy with other work.
constexpr uint64_t TestBytesPerSecond = MeasuredTestBytesPerSecond / 2;

}  // namespace memory
