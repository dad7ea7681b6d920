# callBios(vector in AL, inputs in EDX, outputs in ECX): the one way the program issues an
# interrupt.
#
# BIOS and DOS code is 16-bit: it need not keep the upper halves of the 32-bit registers, and
# some services change ES. So every general register is loaded from the inputs' record and
# written to the outputs' record, and DS and ES are set again from CS (the tiny model: one
# segment for all). The program keeps EBX, ESI, EDI and EBP across a call, as the i386 ABI does:
# they are saved here and restored (a service may change BP, or the upper half of any of them).

#undef i386                             /* the preprocessor defines it; .arch needs the word */

        .code16
        .arch i386
        .section .text.callBios, "ax"
        .globl callBios
callBios:
        movb    %al, interrupt + 1      # the vector into the INT instruction's operand
        jmp     1f                      # and the changed instruction fetched anew
1:      pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ecx                    # the outputs' record
        movl    4(%edx), %ebx
        movl    8(%edx), %ecx
        movl    16(%edx), %esi
        movl    20(%edx), %edi
        movl    0(%edx), %eax
        movl    12(%edx), %edx
        stc
interrupt:
        int     $0
        pushfl
        pushl   %edx
        pushl   %eax
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        movl    12(%esp), %edx          # the outputs' record
        popl    0(%edx)                 # EAX
        movl    %ebx, 4(%edx)
        movl    %ecx, 8(%edx)
        popl    12(%edx)                # EDX
        movl    %esi, 16(%edx)
        movl    %edi, 20(%edx)
        popl    24(%edx)                # the flags
        popl    %edx
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
