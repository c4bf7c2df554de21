/* The benchmark's firmware-like image: a C library for the module's core
 * linked whole into one relocatable object, its code, read-only data and
 * data each in one section, taken out as they are. */
SECTIONS {
    .text : { *(.literal .text .literal.* .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /DISCARD/ : { *(.comment) *(.xt.*) *(.xtensa.info) *(.note*) *(.debug*) }
}
