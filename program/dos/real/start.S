# Start-up of the DOS executable (the CPU test, then the segment registers for the C++ code), and
# the fixed parts of the load image: the build identification and the markers that bracket the
# data, code and stack areas. The stack area's closing marker and its 16 zero bytes end the
# executable: they are the trailer that the tool looks for in front of the diskette image. The DOS
# services themselves are inline INTs in services.cpp.

#undef i386                             /* the preprocessor defines it; .arch needs the word */

#include "format/exit_codes.h"
#include "format/self_file.h"

        .code16

# ----------------------------------------------------------------------------------------------
# Entry. DOS starts the program with CS:IP and SS:SP from the header (both in the load segment)
# and DS = ES = PSP. Until the CPU is known only 8086 instructions may run.
        .section .text.entry, "ax"
        .arch i8086
        .globl _start
_start:
        # One test tells the three apart: FLAGS loaded with bits 12-14 set (IOPL and NT) read
        # back with bits 12-15 all set on an 8086/8088, all clear on an 80286 in real mode, and
        # with bit 15 clear and some of bits 12-14 set on an 80386 or later.
        pushf                           # DOS's flags, restored after the test
        mov     $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        popf                            # DOS's flags again
        and     $0xF0, %ah
        jz      cpuTooOld               # an 80286
        js      cpuTooOld               # an 8086/8088

        .arch i386
        # Tiny model: code, data and stack share the load segment. DOS has set SS:SP from the
        # header (the load segment, the stack area's end); the C++ code uses ES:DI for string
        # instructions and 32-bit ESP for addressing the stack, so ESP's upper half is cleared.
        movzwl  %sp, %esp
        mov     %ds, %cs:ProgramSegmentPrefix
        push    %cs
        pop     %ds
        push    %cs
        pop     %es
        cld
        jmp     _ZN3run9runMervokEv     # run::runMervok(), which never returns

cpuTooOld:
        .arch i8086
        push    %cs
        pop     %ds
        mov     $MsgCpuTooOld, %dx
        mov     $0x09, %ah              # 21h/09h Display String
        int     $0x21
        mov     $(0x4C00 + MERVOK_EXIT_CPU_TOO_OLD), %ax  # 21h/4Ch Terminate with Return Code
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
# Its closing marker and the zero bytes behind it are the trailer. The linker script lays the
# zero-initialised data (the run state) into the zero bytes behind its opening marker.
        .section .area.stack, "a"
StackArea:
        .ascii  MERVOK_MARKER(">SS>")
        .fill   1024 - 32 - MERVOK_TRAILER_ZERO_BYTES, 1, 0
        .ascii  MERVOK_TRAILER_TEXT
        .fill   MERVOK_TRAILER_ZERO_BYTES, 1, 0
