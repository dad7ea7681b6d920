# A loop that never ends, at offset 1.
.code16
    nop
loop:
    jmp loop
