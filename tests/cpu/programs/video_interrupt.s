# A BIOS video call at offset 2, which this DOS machine does not provide.
.code16
    mov $0x0E, %ah
    int $0x10
