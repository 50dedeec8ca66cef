/* The small-model MS-DOS program: CS holds the code segment (at most 64 KB), DS = SS = ES the
 * data segment (at most 64 KB: read-only data, data, bss, heap and stack).  The script writes
 * the 32-byte MZ header itself, so the program needs no relocation entries: the loader sets
 * SS:SP from the header, and the start-up code takes DS from SS.
 *
 * Both segments are linked at address 0, since every offset counts from its own segment; the
 * load addresses (AT) lay out the file.  The output is ELF so that --gc-sections works; the
 * build turns it into the binary file afterwards with objcopy.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The programs reach about 1.9 KB of stack (timer interrupts included): 4 KB leaves the rest
 * of the segment to the heap, which the windows need. */
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x1000;
HEADER_SIZE = 32;

SECTIONS
{
  .mzheader 0 : AT(0)
  {
    SHORT(0x5A4D)                                 /* "MZ" */
    SHORT(__file_size % 512)                      /* bytes in the last page, 0 for a full one */
    SHORT((__file_size + 511) / 512)              /* pages of 512 bytes */
    SHORT(0)                                      /* relocation entries */
    SHORT(HEADER_SIZE / 16)                       /* header paragraphs */
    SHORT(__extra_paragraphs)                     /* paragraphs needed beyond the file */
    SHORT(__extra_paragraphs)                     /* and no more: the rest of memory stays free */
    SHORT(__data_paragraph)                       /* SS, relative to the load segment */
    SHORT(__stack_top)                            /* SP */
    SHORT(0)                                      /* checksum */
    SHORT(_start)                                 /* IP */
    SHORT(0)                                      /* CS, relative to the load segment */
    SHORT(0x1C)                                   /* relocation table offset */
    SHORT(0)                                      /* overlay */
    LONG(0)
  }

  .text 0 : AT(HEADER_SIZE)
  {
    *(.text.start)
    *(.text.unlikely .text.unlikely.*)
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __text_size = SIZEOF(.text);
  ASSERT(__text_size <= 0x10000, "code segment larger than 64 KB")

  .data 0 : AT(HEADER_SIZE + __text_size)
  {
    /* Offset 0 stays unused, so that no object has the address of a null pointer. */
    LONG(0x4C4C554E)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_file_size = SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __stack_top = 0xFFF0;
  __heap_end = __stack_top - STACK_SIZE;
  ASSERT(__heap_start + 0x400 <= __heap_end, "data segment (data, bss, heap and stack) larger than 64 KB")

  __data_paragraph = __text_size / 16;
  __file_size = HEADER_SIZE + __text_size + __data_file_size;
  __extra_paragraphs = (0x10000 - __data_file_size) / 16;

  .comment 0 (INFO) : { *(.comment) }
  /DISCARD/ : {
    *(.eh_frame*) *(.note*) *(.gnu*) *(.fini_array*) *(.dtors*) *(.rel*) *(.got*) *(.iplt) *(.igot*)
    *(.debug*) *(.stab*)
  }
}
