// The statuses of INT 26h Absolute Disk Write that say a diskette is write-protected, for every
// build: the DOS program tells them apart from other failures, the DOS machine gives the first
// by default, and the tests give either.
//
// Only fixed-width integers and constexpr data, as for every header of format/.
#pragma once

#include <stdint.h>

namespace format::disk_status {

// BIOS status 03h (write-protected) with DOS's device error 00h (write-protect violation).
constexpr uint16_t WriteProtected = 0x0300;
// The device driver's status word: error and done bits, device error 00h; FreeDOS returns it.
constexpr uint16_t WriteProtectedDevice = 0x8100;

constexpr bool isWriteProtected(uint16_t status) { return status == WriteProtected || status == WriteProtectedDevice; }

}  // namespace format::disk_status
