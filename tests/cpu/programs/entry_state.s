# The registers as DOS starts an EXE: bit 0 of the exit code is set if DS is not the PSP, bit 1
# if ES is not, bit 2 if AL is FFh (the first parameter names no drive), bit 3 if AH is FFh.
.code16
    mov $0, %bl
    mov %cs, %cx
    sub $16, %cx
    mov %ds, %dx
    cmp %cx, %dx
    je ds_ok
    or $1, %bl
ds_ok:
    mov %es, %dx
    cmp %cx, %dx
    je es_ok
    or $2, %bl
es_ok:
    cmp $0xFF, %al
    jne al_ok
    or $4, %bl
al_ok:
    cmp $0xFF, %ah
    jne ah_ok
    or $8, %bl
ah_ok:
    mov %bl, %al
    mov $0x4C, %ah
    int $0x21
