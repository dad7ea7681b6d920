# The memory test's access to memory by linear address (diagnose/memory/access.h), for real mode.
#
# Below 1 MB a run is reached through a real-mode segment: ES the address / 16, EDI the rest.
# From 1 MB on ES gets base 0 and a 4 GB limit: a flat descriptor is loaded into ES in protected
# mode, and real mode keeps the limit when it loads ES again (so-called unreal mode). Every call
# makes that anew, with interrupts off: a BIOS service that switches modes itself may have put
# the 64 KB limit back since the last one. The string instructions use ECX and EDI (addr32), the
# loops as few instructions as possible: an emulator runs them fastest.
#
# Arguments in EAX, EDX and ECX, the result in EAX; EBX, ESI, EDI and EBP are kept.

#undef i386                             /* the preprocessor defines it; .arch needs the word */

        .code16
        .arch i386
        .section .text.memory, "ax"

FlatSelector = 8                        # the descriptor behind the null one

# ES:EDI for the linear address EAX. Interrupts must be off.
select:
        pushl   %ebx
        cmpl    $0x100000, %eax
        jae     1f
        movl    %eax, %edi
        andl    $0xF, %edi
        movl    %eax, %ebx
        shrl    $4, %ebx
        movw    %bx, %es
        popl    %ebx
        retl
1:      pushl   %esi
        movl    %eax, %edi
        xorl    %ebx, %ebx              # the table's linear address: this segment's base + offset
        movw    %cs, %bx
        shll    $4, %ebx
        addl    $flatTable, %ebx
        movl    %ebx, flatTablePointer + 2
        lgdtl   flatTablePointer
        movl    %cr0, %esi
        orw     $1, %si                 # protected mode, for one load of ES
        movl    %esi, %cr0
        jmp     2f
2:      movw    $FlatSelector, %bx
        movw    %bx, %es
        andw    $0xFFFE, %si            # and back to real mode
        movl    %esi, %cr0
        jmp     3f
3:      xorw    %bx, %bx
        movw    %bx, %es                # base 0; the 4 GB limit stays
        popl    %esi
        popl    %ebx
        retl

# The common end: ES the program's segment again, the interrupt flag as it was.
finish:
        pushw   %cs
        popw    %es
        popfl
        popl    %edi
        retl

        .globl memoryFill
memoryFill:                             # (address, count, value)
        pushl   %edi
        pushfl
        cli
        calll   select
        movl    %ecx, %eax
        movl    %edx, %ecx
        addr32 rep stosl
        jmp     finish

        .globl memoryFindOther
memoryFindOther:                        # (address, count, value): an index
        pushl   %edi
        pushfl
        cli
        calll   select
        movl    %ecx, %eax
        movl    %edx, %ecx
        jecxz   4f
        pushl   %edi                    # the first offset
        addr32 repe scasl
        popl    %ecx
        je      4f
        subl    %ecx, %edi              # EDI is past the double word that differs
        movl    %edi, %eax
        shrl    $2, %eax
        decl    %eax
        jmp     finish
4:      movl    %edx, %eax
        jmp     finish

        .globl memoryFillOwnAddress
memoryFillOwnAddress:                   # (address, count)
        pushl   %edi
        pushfl
        cli
        calll   select
        movl    %edx, %ecx
        jecxz   6f
5:      addr32 stosl
        addl    $4, %eax
        decl    %ecx
        jnz     5b
6:      jmp     finish

        .globl memoryFindNotOwnAddress
memoryFindNotOwnAddress:                # (address, count): an index
        pushl   %edi
        pushfl
        cli
        calll   select
        movl    %edx, %ecx
        jecxz   8f
7:      cmpl    %eax, %es:(%edi)
        jne     8f
        addl    $4, %eax
        addl    $4, %edi
        decl    %ecx
        jnz     7b
8:      movl    %edx, %eax              # the count less what was left
        subl    %ecx, %eax
        jmp     finish

# One element of a march: each double word, upwards from the run's first or downwards from its
# last, must hold `expected` and is then set to its inverse. Stops before the first one that does
# not hold it; the result is the number that did.
        .globl memoryMarchUp
memoryMarchUp:                          # (address, count, expected): the double words passed
        pushl   %edi
        pushfl
        cli
        calll   select
        pushl   %ebx
        movl    $4, %ebx
        jmp     13f

        .globl memoryMarchDown
memoryMarchDown:                        # (address, count, expected): the double words passed
        pushl   %edi
        pushfl
        cli
        calll   select
        pushl   %ebx
        addr32 leal -4(%edi,%edx,4), %edi   # the last double word (below 1 MB, in the same segment)
        movl    $-4, %ebx
13:     pushl   %esi
        movl    %edx, %esi              # the double words left
        testl   %esi, %esi
        jz      15f
        movl    %ecx, %eax
        notl    %eax                    # the inverse, written behind each read
14:     cmpl    %ecx, %es:(%edi)
        jne     15f
        movl    %eax, %es:(%edi)
        addl    %ebx, %edi
        decl    %esi
        jnz     14b
15:     movl    %edx, %eax
        subl    %esi, %eax
        popl    %esi
        popl    %ebx
        jmp     finish

        .globl memoryRead
memoryRead:                             # (address): the double word
        pushl   %edi
        pushfl
        cli
        calll   select
        movl    %es:(%edi), %eax
        jmp     finish

        .globl memoryWrite
memoryWrite:                            # (address, value)
        pushl   %edi
        pushfl
        cli
        calll   select
        movl    %edx, %es:(%edi)
        jmp     finish

        .globl memorySave
memorySave:                             # (address, count, buffer in this segment)
        pushl   %edi
        pushfl
        cli
        calll   select
        testl   %edx, %edx
        jz      10f
9:      movl    %es:(%edi), %eax
        movl    %eax, (%ecx)
        addl    $4, %edi
        addl    $4, %ecx
        decl    %edx
        jnz     9b
10:     jmp     finish

        .globl memoryRestore
memoryRestore:                          # (address, count, buffer in this segment)
        pushl   %edi
        pushfl
        cli
        calll   select
        testl   %edx, %edx
        jz      12f
11:     movl    (%ecx), %eax
        movl    %eax, %es:(%edi)
        addl    $4, %edi
        addl    $4, %ecx
        decl    %edx
        jnz     11b
12:     jmp     finish

        .globl memoryHoldInterrupts
memoryHoldInterrupts:                   # (): the flags before
        pushfl
        popl    %eax
        cli
        retl

        .globl memoryReleaseInterrupts
memoryReleaseInterrupts:                # (flags)
        pushl   %eax
        popfl
        retl

        .section .data.memory, "aw"
        .balign 8
flatTable:
        .quad   0
        # Base 0, limit FFFFFh pages of 4 KB, present, data, read and write.
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0xCF, 0x00
flatTablePointer:
        .word   15
        .long   0
