# Sets bits 12-15 of FLAGS and reads them back through PUSHF; the exit code is what came back
# in those bits (F0h an 8086, 00h a 286, 70h a 386 in real mode).
.code16
    mov $0xF000, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    mov %ah, %al
    mov $0x4C, %ah
    int $0x21
