# Ends through INT 20h.
.code16
    int $0x20
