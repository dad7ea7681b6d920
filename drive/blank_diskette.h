// A blank formatted diskette as `mervok format` makes it: an empty FAT12 file system of exactly the
// layout that the DOS program's diskette check expects of its format (format::DisketteLayouts), a
// volume serial, and a boot sector whose code says in one line that this diskette does not start
// a PC, waits for a key and lets the BIOS try the next boot device.
#pragma once

#include "format/self_file.h"
#include "host/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drive {

// The line the boot code shows (code page 437, ending in CR LF).
extern const char NotBootableLine[];

// The file system's sectors: the boot sector, both FATs and the empty root directory.
[[nodiscard]] std::vector<uint8_t> blankSystemArea(const format::DiskFormat& format, uint32_t volumeSerial);

// The whole image: the system area, then every data sector filled with F6h, as a low-level format
// leaves a diskette's sectors.
[[nodiscard]] std::vector<uint8_t> blankDisketteImage(const format::DiskFormat& format, uint32_t volumeSerial);

// A volume serial from the clock, as DOS makes one: no two formats a moment apart share it.
[[nodiscard]] uint32_t newVolumeSerial();

}  // namespace drive

namespace drive {

class Target;

// Writes the blank file system's sectors (blankSystemArea) onto the target, opened for writing,
// and reads them back past the device's buffers: an error names the first sector that does not
// take them.
[[nodiscard]] host::Status putBlankFileSystem(const Target& target, const format::DiskFormat& format,
                                              uint32_t volumeSerial);

// "1234-ABCD", as DOS shows a volume serial.
std::string volumeSerialText(uint32_t serial);

}  // namespace drive
