# The memory test's access to memory by linear address (diagnose/memory/access.h), for real mode.
#
# Below 1 MB a run is reached through a real-mode segment: ES the address / 16, EDI the rest.
# From 1 MB on ES gets base 0 and a 4 GB limit: a flat descriptor is loaded into ES in protected
# mode, and real mode keeps the limit when it loads ES again (so-called unreal mode). Every call
# makes that anew, with interrupts off: a BIOS service that switches modes itself may have put
# the 64 KB limit back since the last one. The string instructions use ECX and EDI (addr32), the
# loops as few instructions as possible: an emulator runs them fastest.
#
# Arguments in EAX, EDX and ECX, the result in EAX; EBX, ESI, EDI and EBP are kept. The checks
# call memoryFailed (the test's, in C++) for each double word that fails.

#undef i386                             /* the preprocessor defines it; .arch needs the word */

        .code16
        .arch i386
        .section .text.memory, "ax"

FlatSelector = 8                        # the descriptor behind the null one

# ES:EDI for the linear address EAX. Interrupts must be off. A near call (callw).
select:
        movl    %eax, %edi
        cmpl    $0x100000, %eax
        jae     1f
        shrl    $4, %edi
        movw    %di, %es
        movl    %eax, %edi
        andl    $0xF, %edi
        retw
1:      pushl   %esi
        xorl    %esi, %esi              # the table's linear address: this segment's base + offset
        movw    %cs, %si
        shll    $4, %esi
        addl    $flatTable, %esi
        movl    %esi, flatTablePointer + 2
        lgdtl   flatTablePointer
        movl    %cr0, %esi
        orw     $1, %si                 # protected mode, for one load of ES
        movl    %esi, %cr0
        jmp     2f
2:      pushw   $FlatSelector
        popw    %es
        andw    $0xFFFE, %si            # and back to real mode
        movl    %esi, %cr0
        jmp     3f
3:      pushw   $0
        popw    %es                     # base 0; the 4 GB limit stays
        popl    %esi
        retw

# The double word at ES:EDI does not hold EAX: memoryFailed(its linear address, EAX, what it holds
# now), with ES the program's segment while that runs. Every register kept. A near call.
# The linear address is ES * 16 + EDI in both of select's cases (from 1 MB on ES is 0).
failed:
        pushal
        pushw   %es
        movl    %eax, %edx
        movl    %es:(%edi), %ecx
        xorl    %eax, %eax
        movw    %es, %ax
        shll    $4, %eax
        addl    %edi, %eax
        pushw   %cs
        popw    %es
        calll   memoryFailed
        popw    %es
        popal
        retw

# The common start, a near call first thing: EDI and the flags kept below the return address,
# interrupts off, ES:EDI for the linear address EAX. The common end (jumped to) undoes it: ES the
# program's segment again, the interrupt flag as it was.
enter:
        pushl   %edi                    # EDI, then the flags, below a copy of the return address
        movw    4(%esp), %di
        pushfl
        cli
        pushw   %di
        jmp     select
finish:
        pushw   %cs
        popw    %es
        popfl
        popl    %edi
        popw    %cx                     # the first copy of the return address
        retl

        .globl memoryFill
memoryFill:                             # (address, count, value)
        callw   enter
        movl    %ecx, %eax
        movl    %edx, %ecx
        addr32 rep stosl
        jmp     finish

        .globl memoryCheck
memoryCheck:                            # (address, count, value)
        callw   enter
        movl    %ecx, %eax
        movl    %edx, %ecx
4:      jecxz   5f
        addr32 repe scasl
        je      5f
        subl    $4, %edi                # EDI is past the double word that differs
        callw   failed
        addl    $4, %edi
        jmp     4b
5:      jmp     finish

        .globl memoryCheckDataLines
memoryCheckDataLines:                   # (address)
        callw   enter
        movl    $1, %eax                # bit 0 alone at one
        movw    $64, %cx
9:      movl    %eax, %es:(%edi)
        cmpl    %eax, %es:(%edi)
        je      10f
        callw   failed
10:     roll    $1, %eax                # the next line
        cmpw    $33, %cx
        jne     11f
        notl    %eax                    # from there on alone at zero
11:     loop    9b
        jmp     finish

        .globl memoryFillOwnAddress
memoryFillOwnAddress:                   # (address, count)
        callw   enter
        movl    %edx, %ecx
        jecxz   6f
5:      addr32 stosl
        addl    $4, %eax
        decl    %ecx
        jnz     5b
6:      jmp     finish

        .globl memoryCheckOwnAddress
memoryCheckOwnAddress:                  # (address, count)
        callw   enter
        movl    %edx, %ecx
        jecxz   8f
7:      cmpl    %eax, %es:(%edi)
        je      6f
        callw   failed
6:      addl    $4, %eax
        addl    $4, %edi
        decl    %ecx
        jnz     7b
8:      jmp     finish

# One element of a march: each double word, upwards from the run's first or downwards from its
# last, must hold `expected` and is then set to its inverse, whether it held it or not.
        .globl memoryMarchUp
memoryMarchUp:                          # (address, count, expected)
        callw   enter
        pushl   %ebx
        movl    $4, %ebx
        jmp     13f

        .globl memoryMarchDown
memoryMarchDown:                        # (address, count, expected)
        callw   enter
        pushl   %ebx
        addr32 leal -4(%edi,%edx,4), %edi   # the last double word (below 1 MB, in the same segment)
        movl    $-4, %ebx
13:     movl    %ecx, %eax              # what each must hold
        notl    %ecx                    # and its inverse, written behind each read
        testl   %edx, %edx
        jz      15f
14:     cmpl    %eax, %es:(%edi)
        je      16f
        callw   failed
16:     movl    %ecx, %es:(%edi)
        addl    %ebx, %edi
        decl    %edx
        jnz     14b
15:     popl    %ebx
        jmp     finish

        .globl memoryRead
memoryRead:                             # (address): the double word
        callw   enter
        movl    %es:(%edi), %eax
        jmp     finish

        .globl memoryWrite
memoryWrite:                            # (address, value)
        callw   enter
        movl    %edx, %es:(%edi)
        jmp     finish

        .globl memorySave
memorySave:                             # (address, count, buffer in this segment)
        callw   enter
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
        callw   enter
        pushl   %esi
        movl    %ecx, %esi
        movl    %edx, %ecx
        addr32 rep movsl                # from DS:ESI to ES:EDI
        popl    %esi
        jmp     finish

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
# The descriptor table (no alignment needed), whose null descriptor (never loaded) holds the
# table's own pointer for LGDT: its limit, and its base, set before each use.
flatTable:
flatTablePointer:
        .word   15
        .long   0
        .word   0
        # Base 0, limit FFFFFh pages of 4 KB, present, data, read and write.
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0xCF, 0x00
