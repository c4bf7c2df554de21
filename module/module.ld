/* Programs for the module's RAM: code (and the parameters the tool fills in)
 * in instruction RAM from 0x40100000, data in user data RAM. Instruction RAM
 * takes whole-word access only, so nothing the code reads byte by byte may
 * stay there: constants go to data RAM with the rest of the data, their
 * first values carried behind the code and copied by the start routine.
 * The ROM's own data and stack lie above 0x3FFFC000: not ours. */
MEMORY {
    iram (rx) : ORIGIN = 0x40100000, LENGTH = 32K
    dram (rw) : ORIGIN = 0x3FFE8000, LENGTH = 80K
}

ENTRY(program_start)

SECTIONS {
    .text : {
        KEEP(*(.parameters))
        . = ALIGN(4);
        *(.literal .text .literal.* .text.*)
        . = ALIGN(4);
    } > iram

    .data : {
        _data_start = .;
        *(.rodata .rodata.* .data .data.*)
        . = ALIGN(4);
        _data_end = .;
    } > dram AT > iram
    _data_load = LOADADDR(.data);

    .bss (NOLOAD) : {
        _bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
    } > dram

    /DISCARD/ : { *(.comment) *(.xtensa.info) *(.xt.*) *(.note*) }
}
