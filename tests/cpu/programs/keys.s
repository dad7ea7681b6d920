# Reads two keys without echo; the exit code is the first key plus the second.
.code16
    mov $0x07, %ah
    int $0x21
    mov %al, %bl
    mov $0x07, %ah
    int $0x21
    add %bl, %al
    mov $0x4C, %ah
    int $0x21
