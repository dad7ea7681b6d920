# Start-up of DIAGNOSE.COM, for both ways it is started:
#   - by DOS, as a .COM program: CS = DS = ES = SS = the PSP's segment, IP = 100h;
#   - by the diskette's boot sector, which loads the file as DOS would, at offset 100h behind a
#     PSP-shaped block whose first two bytes are INT 19h (DOS's are INT 20h), whose word at
#     offset 2 is the top of conventional memory, as a paragraph, and whose byte at offset 4 is
#     the BIOS drive it started from.
# Until the CPU is known only 8086 instructions may run.

#undef i386                             /* the preprocessor defines it; .arch needs the word */

        .code16
        .section .text.entry, "ax"
        .arch i8086
        .globl _start
_start:
        pushf                           # the caller's flags, restored after the test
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
        popf                            # the caller's flags again
        test    $0x7000, %ax
        jz      cpuTooOld

        .arch i386
        # Tiny model: code, data and stack share the one segment; the stack is the program's own,
        # above its image, so that the memory test never meets it.
        mov     %cs, %ax
        cli
        mov     %ax, %ss
        movl    $StackTop, %esp
        sti
        mov     %ax, %ds
        mov     %ax, %es
        cld
        mov     $BssStart, %di          # the uninitialised data, which the file does not hold
        mov     $BssBytes, %cx
        xor     %al, %al
        rep stosb
        calll   _ZN8diagnose3runEv     # diagnose::run(), which never returns

cpuTooOld:
        .arch i8086
        push    %cs
        pop     %ds
        cmpb    $0x19, 1                # the PSP block begins with INT 19h: started at boot
        je      1f
        mov     $MsgCpuTooOld, %dx
        mov     $0x09, %ah              # 21h/09h Display String
        int     $0x21
        mov     $0x4C18, %ax            # 21h/4Ch Terminate with Return Code 24
        int     $0x21
1:      mov     $MsgCpuTooOld, %si
        cld
2:      lodsb
        cmp     $'$', %al
        je      3f
        mov     $0x0E, %ah              # 10h/0Eh Teletype Output, page 0
        xor     %bx, %bx
        int     $0x10
        jmp     2b
3:      cmp     $MsgPressKey, %si       # the two messages lie one after the other
        je      2b
4:      xor     %ah, %ah                # 16h/00h Read Key
        int     $0x16
        int     $0x19                   # start the machine again

        .section .rodata.cpu, "a"
MsgCpuTooOld:
        .ascii  "\r\n\007Dit programma vereist een 80386-processor of beter.\r\n$"
MsgPressKey:
        .ascii  "Druk op een toets om opnieuw op te starten.\r\n$"
