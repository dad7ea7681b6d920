/* The DOS executable: a 512-byte MZ header, then the load image, linked at offset 0 of the load
   segment (tiny model: code, data and stack in one segment, no relocations):

     build identification (96 bytes, ends in 0x1A)
     data area   >DS> ... <DS<    texts and tables
     code area   >CS> ... <CS<
     stack area  >SS> ... <SS< + 16 zero bytes: the trailer, the executable's last 32 bytes

   The zero-initialised data (the run state) takes no bytes of the file: it lies in the stack
   area's zero bytes right behind the area's opening marker, which DOS loads as zeros, far below
   the stack's deepest use. */

OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

HeaderBytes = 512;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(ExecutableBytes % 512)                    /* bytes in the last page */
    SHORT((ExecutableBytes + 511) / 512)            /* pages of 512 bytes, the last one partial */
    SHORT(0)                                        /* relocations */
    SHORT(HeaderBytes / 16)                         /* header paragraphs */
    SHORT(0)                                        /* minimum paragraphs beyond the image */
    SHORT(0xFFFF)                                   /* maximum: all that DOS can give */
    SHORT(0)                                        /* SS, relative to the load segment */
    SHORT(LoadImageEnd)                             /* SP: the stack's top, the image's end */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS, relative to the load segment */
    SHORT(0x1C)                                     /* relocation table (empty) */
    SHORT(0)                                        /* overlay number */
    . = HeaderBytes;
  }

  .image 0 : AT(HeaderBytes)
  {
    KEEP(*(.buildid))
    KEEP(*(.area.data.begin))
    *(.rodata .rodata.*)
    *(.data .data.*)
    KEEP(*(.area.data.end))
    KEEP(*(.area.code.begin))
    KEEP(*(.text.entry))
    *(.text .text.*)
    . = ALIGN(2);                                   /* an even stack: SP starts on a word */
    KEEP(*(.area.code.end))
    StackArea = .;
    KEEP(*(.area.stack))
  }
  LoadImageEnd = .;
  LoadImageParagraphs = (LoadImageEnd + 15) / 16;
  ExecutableBytes = HeaderBytes + LoadImageEnd;

  StackMarkerBytes = 16;
  .bss StackArea + StackMarkerBytes (NOLOAD) :
  {
    *(.bss .bss.* COMMON)
  }
  ZeroDataEnd = .;                                  /* the system tests measure the room above it */

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.interp) *(.dynamic) }
}

ASSERT(LoadImageEnd <= 0xFFF0, "the load image must fit one segment")
ASSERT(_start < 0x10000, "entry outside the segment")
/* Interrupt handlers and resident programs push onto the program's stack as well: 512 bytes are
   theirs, and 256 more the program's own, whose runs go far less deep. */
ASSERT(ZeroDataEnd + 512 + 256 <= LoadImageEnd, "the zero-initialised data leaves too little room for the stack")
