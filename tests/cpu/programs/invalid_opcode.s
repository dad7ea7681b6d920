# An invalid instruction at offset 2.
.code16
    nop
    nop
    ud2
