// The DOS error codes and disk-driver statuses that the machine's services give back.
#pragma once

#include "format/disk_status.h"

#include <cstdint>

namespace machine {

// DOS error codes, as INT 21h functions return them in AX with the carry flag set.
enum class DosError : uint16_t {
    InvalidFunction = 1,               // unknown function, or an unknown sub-function such as a seek method above 2
    FileNotFound = 2,                  // the last name of a path does not exist (or may not be reached)
    PathNotFound = 3,                  // a directory of the path does not exist, or the drive holds no files
    TooManyOpenFiles = 4,              // all twenty handles of the process are in use
    AccessDenied = 5,                  // the name is a directory, or the access mode would write
    InvalidHandle = 6,                 // the handle is not open (or is a device this machine does not read)
    MemoryControlBlocksDestroyed = 7,  // a memory control block does not start with 'M' or 'Z'
    InsufficientMemory = 8,            // no free block is large enough; BX gives the largest
    InvalidMemoryBlockAddress = 9,     // ES does not name a block of the memory chain
    InvalidAccessCode = 12,            // the open mode's access bits are not 0, 1 or 2
    InvalidDrive = 15,                 // the drive number names no drive
};

constexpr uint16_t code(DosError error) { return static_cast<uint16_t>(error); }

// Statuses of INT 26h Absolute Disk Write: high byte the disk driver's (BIOS) status, low byte
// DOS's device-error code.
namespace disk_status {
constexpr uint16_t UnknownUnit = 0x0001;  // no such drive: DOS asks no driver (device error 01h)
constexpr uint16_t WriteProtected = format::disk_status::WriteProtected;  // BIOS 03h, device error 00h (format/)
constexpr uint16_t SectorNotFound = 0x0408;  // BIOS 04h sector not found, device error 08h sector not found
constexpr uint16_t DriveNotReady = 0x8002;   // BIOS 80h time-out (no diskette), device error 02h drive not ready
constexpr uint16_t GeneralFailure =
    0x200C;  // BIOS 20h controller failure (the host refused the write), device error 0Ch
}  // namespace disk_status

}  // namespace machine
