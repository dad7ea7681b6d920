#include "diagnose/bios/diskette.h"

// The drive and its geometry, as use and setGeometry set them, for diskRead and diskWrite.
extern "C" {
extern uint8_t diskDrive;
extern uint16_t diskSectorsPerTrack;
extern uint16_t diskHeads;
// 13h/02h Read Sectors and 13h/03h Write Sectors on `sector` at `buffer`: 0, else the BIOS's
// status.
uint8_t diskRead(uint16_t sector, void* buffer);
uint8_t diskWrite(uint16_t sector, const void* buffer);
}

// INT 13h with one sector at ES:BX: AL the count, CH the cylinder, CL the sector (from 1; the
// cylinder's bits 9-8 in its bits 7-6), DH the head, DL the drive; AH the status, the carry set
// on a failure (a failure without a status counts as FFh). The carry is set before the call, so
// that a service that returns at once fails. A diskette drive may need a few tries while its
// motor comes up to speed, with a reset (13h/00h) between them; a write-protected diskette
// (status 03h) stays so. The BIOS may change any register: each is saved around each call, and
// DS and ES are the program's own segment again afterwards, as after bios::call. The compiler's
// convention (regparm): AX the sector, DX the buffer; AL the result.
asm(R"(
        .section .data.disk, "aw"
diskDrive:
        .word   0
diskSectorsPerTrack:
        .word   1
diskHeads:
        .word   1
        .section .text.diskTransfer, "ax"
diskWrite:
        pushal
        movw    $0x0301, %di            # DI: the service and the count, for each try
        jmp     0f
diskRead:
        pushal
        movw    $0x0201, %di
0:      movw    %dx, %bx
        xorw    %dx, %dx                # the sector: its track and its place in the track
        divw    diskSectorsPerTrack
        incw    %dx
        movw    %dx, %cx
        xorw    %dx, %dx                # the track: its cylinder and its head
        divw    diskHeads
        movb    %al, %ch
        shlb    $6, %ah
        orb     %ah, %cl
        movb    %dl, %dh
        movb    diskDrive, %dl
        movw    $3, %si                 # the tries
1:      movw    %di, %ax
        pushw   %cs
        popw    %es
        pushaw
        stc
        int     $0x13
        movb    %ah, 15(%esp)           # the status into AH's place among the saved registers
        popaw
        movb    $0, %al
        jnc     2f
        cmpb    $1, %ah                 # no status: FFh
        sbbb    %al, %al
        orb     %ah, %al
        cmpb    $3, %al                 # write-protected: no try will change that
        je      2f
        pushaw
        xorw    %ax, %ax
        int     $0x13
        popaw
        decw    %si
        jnz     1b
2:      pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        cld
        movb    %al, 28(%esp)           # the result into AL's place among the saved registers
        popal
        retl
)");

namespace diskette {

void use(uint8_t drive) { diskDrive = drive; }

void setGeometry(uint16_t sectorsPerTrack, uint16_t heads) {
    diskSectorsPerTrack = sectorsPerTrack;
    diskHeads = heads;
}

uint8_t readSector(uint16_t sector, void* buffer) { return diskRead(sector, buffer); }

uint8_t writeSector(uint16_t sector, const void* buffer) { return diskWrite(sector, buffer); }

}  // namespace diskette
