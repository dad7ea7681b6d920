// The boot diskette as the report's file reaches it: sectors of 512 bytes by their number from 0.
// DIAGNOSE.COM reaches it through the BIOS (bios/diskette.cpp); the host build of the report's
// file steps links its own over an image's bytes instead.
#pragma once

#include <stdint.h>

namespace diskette {

constexpr uint16_t SectorBytes = 512;

// The BIOS's status of a write to a write-protected diskette (13h/03h).
constexpr uint8_t StatusWriteProtected = 0x03;

// The drive (a BIOS number) that the transfers reach. Its geometry is one head of one sector
// until `setGeometry` gives the diskette's own: enough for sector 0, which holds the geometry.
void use(uint8_t drive);
void setGeometry(uint16_t sectorsPerTrack, uint16_t heads);

// 0 when the sector is read or written, else the BIOS's status (StatusWriteProtected, ...).
[[nodiscard]] uint8_t readSector(uint16_t sector, void* buffer);
[[nodiscard]] uint8_t writeSector(uint16_t sector, const void* buffer);

}  // namespace diskette
