# The boot sector of the diagnosis diskette: finds DIAGNOSE.COM in the root directory of this
# FAT12 diskette, loads it as DOS loads a .COM program (at offset 100h of its segment, behind a
# PSP-shaped block) and starts it. When the file is missing or cannot be read it says so on one
# screen line, waits for a key and tries the boot again.
#
# The BIOS loads this sector at 0:7C00h and jumps to it with DL the boot drive. Only 8086
# instructions: DIAGNOSE.COM itself tells the user of an older PC than a 386 why it cannot run.
#
# Memory while it runs:
#   0600h  the PSP-shaped block (segment 60h), then DIAGNOSE.COM from 0700h, in whole sectors
#          up to ProgramFileLimit bytes (diagnose/start/load_limit.ld), below 7C00h; the block's
#          offset 4 tells the program the boot drive
#   7C00h  this sector
#   7E00h  the first FAT (at most 9 sectors: 1.44 MB)
#   9000h  one sector of the root directory
#   A000h  the top of the stack

#undef i386                             /* the preprocessor defines it; .arch needs the word */
#include "diagnose/start/load_limit.ld"

        .code16
        .arch i8086
        .section .text, "ax"
        .globl _start

ProgramSegment = 0x60                   # the PSP block's segment; the program at ProgramSegment:100h
LoadSegment = ProgramSegment + 0x10     # where the file's first byte goes
# The last sector that may be loaded starts here: its end is the load limit. A cycle in the
# chain reaches it too, and ends there.
LastSectorSegment = LoadSegment + ProgramFileLimit / 16 - SectorParagraphs
FatBuffer = 0x7E00
DirectoryBuffer = 0x9000
StackTop = 0xA000
SectorParagraphs = 512 / 16
EntryBytes = 32

_start:
        jmp     start
        nop
# The BIOS parameter block: mformat writes its fields for the diskette's format (from byte 11 to
# the file system's type); the values here only stand in for them.
OemName:            .ascii "MERVOK  "
BytesPerSector:     .word 512
SectorsPerCluster:  .byte 2
ReservedSectors:    .word 1
FatCount:           .byte 2
RootEntries:        .word 112
TotalSectors:       .word 1440
Media:              .byte 0xF9
SectorsPerFat:      .word 3
SectorsPerTrack:    .word 9
Heads:              .word 2
HiddenSectors:      .long 0
TotalSectors32:     .long 0
DriveNumber:        .byte 0             # the boot drive, from DL, once this sector runs
                    .byte 0
BootSignature:      .byte 0x29
VolumeSerial:       .long 0
VolumeLabel:        .ascii "NO NAME    "
FileSystemType:     .ascii "FAT12   "

start:
        cli
        xor     %ax, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $StackTop, %sp
        sti
        cld
        mov     %dl, DriveNumber

        # The first FAT, behind the reserved sectors.
        mov     ReservedSectors, %ax
        mov     $FatBuffer / 16, %bx
        mov     SectorsPerFat, %cx
readFat:
        mov     %bx, %es
        call    readSector
        inc     %ax
        add     $SectorParagraphs, %bx
        loop    readFat

        # The root directory follows the FATs, the data area the root directory (whose entries
        # fill whole sectors on every diskette format).
        mov     FatCount, %al
        mulb    SectorsPerFat
        add     ReservedSectors, %ax
        mov     RootEntries, %bx
        mov     $4, %cl
        shr     %cl, %bx
        mov     %bx, %cx                # the root directory's sectors
        mov     %ax, %bp
        add     %cx, %bp                # BP: the first sector of the data area

nextDirectorySector:
        mov     $DirectoryBuffer / 16, %bx
        mov     %bx, %es
        call    readSector
        inc     %ax
        xor     %di, %di
nextEntry:
        cmpb    $0, %es:(%di)
        je      missing                 # the end of the directory
        testb   $0x18, %es:11(%di)      # a volume label or a folder
        jnz     3f
        push    %cx
        push    %di
        mov     $ProgramName, %si
        mov     $11, %cx
        repe cmpsb
        pop     %di
        je      found                   # CX is 0 (the pushed count stays on the stack)
        pop     %cx
3:      add     $EntryBytes, %di
        cmp     $512, %di
        jb      nextEntry
        loop    nextDirectorySector
missing:
        mov     $MsgMissing, %si
        jmp     fail

found:
        # A file too large for the room below this sector, or shorter than its size says, is
        # found while it is read.
        mov     %es:28(%di), %dx        # its size
        cmp     %es:30(%di), %cx        # CF: the size's high word is not 0 (64 KB or more) ...
        sbb     %ax, %ax
        or      %ax, %dx                # ... and then the size FFFFh, which the rounding refuses
        mov     %es:26(%di), %si        # its first cluster
        mov     $LoadSegment, %bx

nextCluster:
        cmp     $0xFF8, %si
        jae     loaded                  # the chain's end
        # Its first sector: the data area's, plus (cluster - 2) x sectors per cluster. Clusters 0
        # and 1 do not exist, FF7h marks a bad one.
        mov     %si, %ax
        sub     $2, %ax
        cmp     $0xFF7 - 2, %ax
        jae     unreadable
        mov     SectorsPerCluster, %cl
        xor     %ch, %ch
        push    %dx
        mul     %cx
        pop     %dx
        add     %bp, %ax
4:      cmp     $LastSectorSegment, %bx
        ja      unreadable
        mov     %bx, %es
        call    readSector
        inc     %ax
        add     $SectorParagraphs, %bx
        loop    4b
        # The next cluster: the 12 bits at cluster x 1.5 in the FAT, the high ones for an odd cluster.
        mov     %si, %di
        shr     %di                     # CF: an odd cluster
        sbb     %cx, %cx                # then CX is FFFFh, else 0 (the loop left it 0)
        add     %si, %di
        mov     FatBuffer(%di), %ax
        and     $4, %cl
        shr     %cl, %ax
        and     $0x0FFF, %ax
        mov     %ax, %si
        jmp     nextCluster

loaded:
        # Every byte of the file arrived: the paragraphs loaded cover its size (rounded up; a size
        # that the rounding carries past 64 KB is far too large).
        add     $15, %dx
        jc      unreadable
        mov     $4, %cl
        shr     %cl, %dx
        sub     $LoadSegment, %bx
        cmp     %dx, %bx
        jb      unreadable

        # The PSP-shaped block: zero, but for INT 19h at its start (where DOS has INT 20h), the top
        # of memory as a paragraph at offset 2, the boot drive at offset 4 (where the program
        # saves its report), and an empty command line.
        mov     $ProgramSegment, %ax
        mov     %ax, %es
        xor     %di, %di
        mov     $0x19CD, %ax
        stosw
        int     $0x12                   # 12h Get Memory Size: AX in KB
        mov     $6, %cl
        shl     %cl, %ax
        stosw
        mov     DriveNumber, %al
        stosb
        xor     %ax, %ax
        mov     $256 - 5, %cx
        rep stosb
        movb    $0x0D, %es:0x81
        mov     %es, %ax
        cli
        mov     %ax, %ss
        mov     $0xFFFE, %sp
        sti
        mov     %ax, %ds
        xor     %cx, %cx
        push    %cx                     # a zero word on the stack, as DOS leaves it
        ljmp    $ProgramSegment, $0x100

unreadable:
        mov     $MsgUnreadable, %si
fail:
        push    %si
        mov     $MsgProgram, %si
        call    print
        pop     %si
        call    print
        mov     $MsgPressKey, %si
        call    print
        xor     %ah, %ah                # 16h/00h Read Key
        int     $0x16
        int     $0x19                   # 19h Bootstrap Loader: try the boot again

# Writes the text at DS:SI up to its zero byte.
print:
        lodsb
        test    %al, %al
        jz      6f
        mov     $0x0E, %ah              # 10h/0Eh Teletype Output, page 0
        xor     %bx, %bx
        int     $0x10
        jmp     print
6:      ret

# Reads the sector AX (counted from 0) into ES:0, with up to five tries and a reset of the drive
# between them. Keeps AX, BX, CX, DX, SI and BP; not DI.
readSector:
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        mov     $5, %di
7:      push    %ax
        xor     %dx, %dx
        divw    SectorsPerTrack
        mov     %dl, %cl
        inc     %cx                     # the sector in the track, from 1
        xor     %dx, %dx
        divw    Heads
        mov     %dl, %dh                # the head
        mov     %al, %ch                # the cylinder (a diskette has fewer than 256)
        mov     DriveNumber, %dl
        xor     %bx, %bx
        mov     $0x0201, %ax            # 13h/02h Read Sectors: one
        int     $0x13
        pop     %ax
        jnc     8f
        dec     %di
        jz      unreadable
        push    %ax
        xor     %ah, %ah                # 13h/00h Reset Disk System
        int     $0x13
        pop     %ax
        jmp     7b
8:      pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        ret

ProgramName:    .ascii "DIAGNOSECOM"
MsgProgram:     .asciz "\r\nDIAGNOSE.COM "
MsgMissing:     .asciz "ontbreekt"
MsgUnreadable:  .asciz "is onleesbaar"
MsgPressKey:    .asciz "; druk op een toets."

        .org    510
        .word   0xAA55
