# 21h/2Ah Get Date at offset 2, a DOS function this machine does not provide.
.code16
    mov $0x2A, %ah
    int $0x21
