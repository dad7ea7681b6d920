# Displays a text with code page 437 blocks, then ends with exit code 42.
.code16
    push %cs
    pop %ds
    mov $text, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4C2A, %ax
    int $0x21
text: .ascii "Blok \xB1\xDB klaar\r\n\007$"
