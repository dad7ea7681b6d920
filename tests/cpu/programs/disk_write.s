# One INT 26h of sector 5 of drive A: with the carry flag set beforehand. The exit code tells
# what the machine left: bits 4-7 how many bytes the stack grew, bit 1 the carry flag of the
# flags left on the stack, bit 0 the carry flag after the call, bit 3 whether AX is 0300h.
.code16
    push %cs
    pop %ds
    mov $sector, %bx
    mov $0, %al
    mov $1, %cx
    mov $5, %dx
    mov %sp, %si
    stc
    int $0x26
    mov %sp, %di
    mov $0, %bl
    jnc written
    or $1, %bl
    cmp $0x0300, %ax
    jne written
    or $8, %bl
written:
    popf
    jnc clear
    or $2, %bl
clear:
    sub %di, %si
    shl $4, %si
    mov %si, %ax
    or %bl, %al
    mov $0x4C, %ah
    int $0x21
sector:
    .fill 512, 1, 0xA5
