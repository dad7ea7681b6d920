# The word at offset 1 is in the relocation table: after loading it must hold the load segment,
# which is CS (the entry's CS is 0 relative to it). Exit code 0 if so, 1 if not.
.code16
    mov $0, %ax
    mov %cs, %bx
    cmp %ax, %bx
    mov $0x4C00, %ax
    je done
    mov $0x4C01, %ax
done:
    int $0x21
