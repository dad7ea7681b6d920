/* The most bytes of DIAGNOSE.COM that the diskette's boot sector loads: whole sectors from 700h
   on, the last one ending at or below 7B00h, short of the boot sector's own place at 7C00h (58
   sectors). The program's linker script INCLUDEs this line and the boot sector #includes it: an
   assignment reads the same in both languages. */
ProgramFileLimit = 0x7400;
