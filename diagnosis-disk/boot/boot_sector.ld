/* The boot sector: 512 bytes, run where the BIOS loads it, at 0:7C00h. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  .boot 0x7C00 : { KEEP(*(.text)) }
  /DISCARD/ : { *(*) }
}
ASSERT(SIZEOF(.boot) == 512, "the boot sector must be exactly 512 bytes")
