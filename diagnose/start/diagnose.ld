/* DIAGNOSE.COM: a flat program image loaded at offset 100h of its segment, behind the PSP (by DOS)
   or a PSP-shaped block (by the diskette's boot sector). Tiny model: code, data and stack in one
   segment. The file holds code and data; the uninitialised data (zeroed by the start-up), the
   stack and the work areas that need no initial value follow the file in memory and are not part
   of it. Linked
   as ELF (so that GNU ld merges equal strings) and turned into the flat file by objcopy: only
   .image has contents. */

OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

StackBytes = 4096;
INCLUDE load_limit.ld

SECTIONS
{
  .image 0x100 :
  {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  ProgramFileEnd = .;
  .bss (NOLOAD) :
  {
    BssStart = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(2);
  }
  BssBytes = . - BssStart;
  /* Nothing runs constructors: a global that needs one would stay unmade (see the ASSERT). */
  .constructors (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }
  .stack (NOLOAD) :
  {
    . += StackBytes;
  }
  StackTop = .;
  /* Work areas that need no initial value, above the stack: not part of the file either. */
  .noinit (NOLOAD) :
  {
    *(.noinit .noinit.*)
  }
  /* The first paragraph above the program, its stack and its work areas: where the memory test
     may begin. */
  ProgramParagraphs = (. + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.interp) *(.dynamic) }
}

ASSERT(SIZEOF(.constructors) == 0, "a global of DIAGNOSE.COM needs a constructor, which nothing would run: give it a constant initialiser")
/* The boot sector loads the file below its own place at 7C00h, from 700h on. */
ASSERT(ProgramFileEnd - 0x100 <= ProgramFileLimit, "DIAGNOSE.COM is too large for the boot sector to load")
/* Its budget, well below that: 16 KB, so that a change that makes it grow past it is seen where
   it is made. */
ASSERT(ProgramFileEnd - 0x100 <= 16384, "DIAGNOSE.COM has grown beyond its budget of 16 KB")
ASSERT(ProgramParagraphs * 16 <= 0xFFF0, "the program, its stack and its work areas must fit one segment")
/* At boot the program's segment is 60h: below linear 10000h no buffer that the diskette's DMA
   reaches crosses a 64 KB boundary. */
ASSERT(ProgramParagraphs * 16 <= 0x10000 - 0x600, "the work areas must stay below linear 10000h at boot")
