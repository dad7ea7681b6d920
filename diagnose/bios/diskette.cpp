#include "diagnose/bios/diskette.h"

#include "diagnose/bios/bios.h"

namespace diskette {
namespace {

struct Disk {
    uint8_t drive;
    uint16_t sectorsPerTrack;
    uint16_t heads;
};
Disk disk;

// 13h/02h Read Sectors and 13h/03h Write Sectors, one sector at ES:BX: AL the count, CH the
// cylinder, CL the sector (from 1), DH the head, DL the drive; AH the status. A diskette drive
// may need a few tries while its motor comes up to speed, with a reset (13h/00h) between them.
uint8_t transfer(uint8_t service, uint16_t sector, void* buffer) {
    const uint16_t perCylinder = disk.sectorsPerTrack * disk.heads;
    const uint16_t cylinder = sector / perCylinder;
    const uint16_t inCylinder = sector % perCylinder;
    uint8_t status = 0;
    for (uint8_t attempt = 0; attempt < 3; ++attempt) {
        bios::Registers in{};
        in.ah = service;
        in.al = 1;
        in.ch = static_cast<uint8_t>(cylinder);
        in.cl = static_cast<uint8_t>(inCylinder % disk.sectorsPerTrack + 1 + ((cylinder >> 2) & 0xC0));
        in.dh = static_cast<uint8_t>(inCylinder / disk.sectorsPerTrack);
        in.dl = disk.drive;
        in.bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer));
        const bios::Registers out = bios::call(0x13, in);
        if (!out.carry()) return 0;
        status = out.ah ? out.ah : 0xFF;
        if (status == StatusWriteProtected) break;  // no try will change that
        bios::Registers reset{};
        reset.dl = disk.drive;
        bios::call(0x13, reset);
    }
    return status;
}

}  // namespace

void use(uint8_t drive) { disk = Disk{drive, 1, 1}; }

void setGeometry(uint16_t sectorsPerTrack, uint16_t heads) {
    disk.sectorsPerTrack = sectorsPerTrack;
    disk.heads = heads;
}

bool readSector(uint16_t sector, void* buffer) { return transfer(0x02, sector, buffer) == 0; }

uint8_t writeSector(uint16_t sector, const void* buffer) { return transfer(0x03, sector, const_cast<void*>(buffer)); }

}  // namespace diskette
