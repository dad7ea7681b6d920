; Boot sectors that the tests of `mervok boot` start a PC from, one per behaviour, chosen with
; nasm -D: HOSTILE sends escape sequences and control bytes to COM1 and puts control bytes into
; the text screen, then the end line; WRITE writes itself to the diskette's second sector with
; INT 13h and sends the status, then the end line; SILENT shows a line and waits for ever; FLOOD
; sends one endless line. With POWER_OFF as well, the PC switches itself off at the end (QEMU's
; ACPI power control), as a user closes QEMU's window.
;   nasm -f bin -D HOSTILE -o sector.bin made_up_boot_sector.asm
bits 16
org 7C00h

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 7C00h
    sti
    mov [drive], dl
    mov ax, 00E3h           ; INT 14h 00h: COM1 at 9,600 baud, 8 data bits, no parity, 1 stop bit
    xor dx, dx
    int 14h

%ifdef HOSTILE
    mov ax, 0B800h          ; the same bytes as cells of the text screen's first row
    mov es, ax
    xor di, di
    mov si, hostile
    mov cx, hostile_end - hostile
    mov ah, 07h
.cell:
    lodsb
    stosw
    loop .cell
    mov si, hostile
    mov cx, hostile_end - hostile
.byte:
    lodsb
    call send_byte
    loop .byte
    mov si, end_line
    call send
%endif

%ifdef WRITE
    mov ax, 0301h           ; INT 13h 03h: write one sector
    mov cx, 0002h           ; cylinder 0, sector 2
    xor dh, dh              ; head 0
    mov dl, [drive]
    mov bx, start           ; this very sector
    int 13h
    mov bl, ah
    mov si, write_status
    call send
    mov al, bl
    shr al, 4
    call send_digit
    mov al, bl
    and al, 0Fh
    call send_digit
    mov si, line_end
    call send
    mov si, end_line
    call send
%endif

%ifdef SILENT
    mov si, waiting
    call send
    mov si, waiting
.show:
    lodsb
    cmp al, 13
    je .shown
    mov ah, 0Eh             ; INT 10h 0Eh: teletype output
    mov bx, 0007h
    int 10h
    jmp .show
.shown:
%endif

%ifdef FLOOD
.again:
    mov al, 'x'
    call send_byte
    jmp .again
%endif

%ifdef POWER_OFF
    mov dx, 0604h           ; PM1a control of QEMU's PC: sleep type 5 (soft off), enabled
    mov ax, 2000h
    out dx, ax
%endif

halt:
    sti
    hlt
    jmp halt

send:                       ; the zero-ended text at SI to COM1
    lodsb
    test al, al
    jz .done
    call send_byte
    jmp send
.done:
    ret

send_digit:                 ; the hexadecimal digit AL
    add al, '0'
    cmp al, '9'
    jbe send_byte
    add al, 'A' - '9' - 1
send_byte:                  ; AL to COM1
    push ax
    push dx
    mov ah, 01h             ; INT 14h 01h: send a character
    xor dx, dx
    int 14h
    pop dx
    pop ax
    ret

drive: db 0
end_line: db "Einde van het DIAGNOSE-rapport.", 13, 10, 0
line_end: db 13, 10, 0
write_status: db "schrijfstatus ", 0
waiting: db "Wacht op niets.", 13, 10, 0
hostile:
    db 27, "]0;gekaapt", 7, 27, "[2J", 27, "[31mrood", 127, 8, 9Bh, "x", 0, 13, 10
hostile_end:

    times 510 - ($ - $$) db 0
    dw 0AA55h
