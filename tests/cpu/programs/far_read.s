# Reads a byte 2 MiB up through a 32-bit address, beyond the machine's memory.
.code16
    mov $0x200000, %ebx
    addr32 mov (%ebx), %al
    mov $0x4C00, %ax
    int $0x21
