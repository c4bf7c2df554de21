/* Two releases of one program for the module's core, linked at fixed
 * addresses as a firmware is: code and read-only data in the flash the core
 * maps at 0x40210000, data in its data RAM and carried behind them in the
 * image. Each object's literals stay in front of its code, where l32r
 * reaches them. */
MEMORY {
    flash : org = 0x40210000, len = 1M
    dram : org = 0x3FFE8000, len = 80K
}
SECTIONS {
    .text : {
        *(.literal .text .literal.* .text.*)
        /* Where the routines the program takes from the ROM and the SDK
         * (soft float, system calls) are called: one word, never run. */
        outside_calls = .;
        LONG(0)
    } > flash
    .rodata : { *(.rodata .rodata.*) . = ALIGN(4); } > flash
    .data : { *(.data .data.*) *(.ctors) . = ALIGN(4); } > dram AT> flash
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) . = ALIGN(4); } > dram
    /DISCARD/ : { *(.comment) *(.xt.*) *(.xtensa.info) *(.note*) *(.debug*) *(.eh_frame) }
}
PROVIDE(__heap_start = ADDR(.bss) + SIZEOF(.bss));
PROVIDE(__heap_end = ORIGIN(dram) + LENGTH(dram));
PROVIDE(__adddf3 = outside_calls);
PROVIDE(__addsf3 = outside_calls);
PROVIDE(__divdf3 = outside_calls);
PROVIDE(__extendsfdf2 = outside_calls);
PROVIDE(__fixdfsi = outside_calls);
PROVIDE(__floatsidf = outside_calls);
PROVIDE(__floatsisf = outside_calls);
PROVIDE(__floatunsidf = outside_calls);
PROVIDE(__floatunsisf = outside_calls);
PROVIDE(__muldf3 = outside_calls);
PROVIDE(__mulsf3 = outside_calls);
PROVIDE(__subdf3 = outside_calls);
PROVIDE(__subsf3 = outside_calls);
PROVIDE(__truncdfsf2 = outside_calls);
PROVIDE(_exit = outside_calls);
PROVIDE(close = outside_calls);
PROVIDE(fstat = outside_calls);
PROVIDE(getentropy = outside_calls);
PROVIDE(getpid = outside_calls);
PROVIDE(gettimeofday = outside_calls);
PROVIDE(kill = outside_calls);
PROVIDE(lseek = outside_calls);
PROVIDE(open = outside_calls);
PROVIDE(read = outside_calls);
PROVIDE(sigprocmask = outside_calls);
PROVIDE(stat = outside_calls);
PROVIDE(times = outside_calls);
PROVIDE(unlink = outside_calls);
PROVIDE(write = outside_calls);
/* The largest character set tables but one are kept elsewhere in flash. */
PROVIDE(_iconv_ccs_big5 = outside_calls);
PROVIDE(_iconv_ccs_ksx1001 = outside_calls);
PROVIDE(_iconv_ccs_cns11643_plane1 = outside_calls);
PROVIDE(_iconv_ccs_cns11643_plane2 = outside_calls);
PROVIDE(_iconv_ccs_cns11643_plane14 = outside_calls);
PROVIDE(_iconv_ccs_jis_x0208_1990 = outside_calls);
