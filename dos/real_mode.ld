/* The code segment of KESTEL2.EXE: code, constants and variables at offset 0
   of one real-mode segment that CS, DS, ES and SS all hold, so that the
   compiler's flat 32-bit offsets are offsets into it. The image of the
   presentation lies below it in memory; make-exe puts the two together. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dosEntry)

SECTIONS
{
    . = 0;
    /* Data, though it comes first: kept out of .text so that no disassembly
       reads it as code. */
    .header : { KEEP(*(.dos.header)) }
    .text : {
        *(.text.dos.entry)
        *(.text .text.*)
        __text_end = .;
    }
    .rodata : {
        *(.rodata .rodata.*)
        __rodata_end = .;
    }
    .data : {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(16);
        __file_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    /* The stacks come last: the foreground's grows down from the top of the
       segment's used part, which is where DOS's SS:SP points at entry. */
    .stacks (NOLOAD) : {
        __stacks_start = .;
        *(.dos.stacks)
        . = ALIGN(16);
        __segment_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
