# Start-up of the DOS executable, the register bridge to DOS, and the fixed parts of the load
# image: the build identification and the markers that bracket the data, code and stack areas.
# The stack area's closing marker and its 16 zero bytes end the executable: they are the trailer
# that the tool looks for in front of the diskette image.

#undef i386                             /* the preprocessor defines it; .arch needs the word */

#include "format/self_file.h"

        .code16

# ----------------------------------------------------------------------------------------------
# Entry. DOS starts the program with CS:IP and SS:SP from the header (both in the load segment)
# and DS = ES = PSP. Until the CPU is known only 8086 instructions may run.
        .section .text.entry, "ax"
        .arch i8086
        .globl _start
_start:
        pushf                           # DOS's flags, restored after the test
        # On an 8086/8088 bits 12-15 of FLAGS always read as set.
        pushf
        pop     %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      cpuTooOld
        # On an 80286 in real mode bits 12-14 always read as clear.
        mov     $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        popf                            # DOS's flags again
        test    $0x7000, %ax
        jz      cpuTooOld

        .arch i386
        # Tiny model: code, data and stack share the load segment; the C++ code uses ES:DI for
        # string instructions and 32-bit ESP for addressing the stack.
        mov     %ds, %bx
        mov     %cs, %ax
        cli
        mov     %ax, %ss
        movl    $LoadImageEnd, %esp
        sti
        mov     %ax, %ds
        mov     %ax, %es
        cld
        mov     %bx, ProgramSegmentPrefix
        calll   _ZN3run9runMervokEv     # run::runMervok(), which never returns

cpuTooOld:
        .arch i8086
        push    %cs
        pop     %ds
        mov     $MsgCpuTooOld, %dx
        mov     $0x09, %ah              # 21h/09h Display String
        int     $0x21
        mov     $0x4C18, %ax            # 21h/4Ch Terminate with Return Code 24
        int     $0x21

# ----------------------------------------------------------------------------------------------
        .section .rodata.cpu, "a"
MsgCpuTooOld:
        .ascii  "\r\n\007Dit programma vereist een 80386-processor of beter.\r\n$"

# The load image begins with 96 bytes of build identification, ended by the DOS end-of-file
# character so that a listing of the file stops there.
        .section .buildid, "a"
BuildIdentification:
        .ascii  "MERVOK 1.0 - 15/05/1995 - maakt een kant-en-klare DIAGNOSE-diskette (DOS, 386)\r\n"
        .fill   95 - (. - BuildIdentification), 1, ' '
        .byte   0x1A

        .section .area.data.begin, "a"
        .ascii  MERVOK_MARKER(">DS>")
        .section .area.data.end, "a"
        .ascii  MERVOK_MARKER("<DS<")
        .section .area.code.begin, "a"
        .ascii  MERVOK_MARKER(">CS>")
        .section .area.code.end, "a"
        .ascii  MERVOK_MARKER("<CS<")

# The stack area: 1,024 bytes, all zero but for its markers; the stack grows down from its end.
# Its closing marker and the zero bytes behind it are the trailer.
        .section .area.stack, "a"
StackArea:
        .ascii  MERVOK_MARKER(">SS>")
        .fill   1024 - 32 - MERVOK_TRAILER_ZERO_BYTES, 1, 0
        .ascii  MERVOK_TRAILER_TEXT
        .fill   MERVOK_TRAILER_ZERO_BYTES, 1, 0
