# The flash verifier: a program for the ESP8266's instruction RAM that hashes
# one or two regions of the flash with the ROM's MD5 and sends the digests
# back as one SLIP frame, then waits for ever (until the device resets the
# module). Loaded at 0x40100000 and started at `entry` (0x40100044) by the
# RAM upload; the tool fills in the first six words before the upload.
#
# Kept in the repository as source and as bytes (flash_verifier_program.cpp);
# the build assembles this file when xtensa-lx106-elf-as is at hand and a
# test compares the two. Assemble with:
#   xtensa-lx106-elf-as --no-transform -o v.o flash_verifier_program.S
#   xtensa-lx106-elf-objcopy -O binary v.o v.bin
#
# The ROM routine addresses are taken from the ESP8266 ROM's published
# symbol table (the linker script that ships with the vendor's SDK):
#   SPIRead    0x40004B1C  (flash address, RAM address, length) -> 0 on success;
#                          address and length in whole 4-byte words
#   MD5Init    0x40009818  (context)
#   MD5Update  0x40009834  (context, data, length)
#   MD5Final   0x40009900  (digest[16], context)
#   send_packet 0x40003C80 (buffer, length): one SLIP frame on the loader's UART
#
# The ROM routines follow the call0 convention: they may change a2..a11
# (a2 brings back the result), so everything the program keeps across a call
# lives in a12..a15:
#   a12  bytes of the region still to hash
#   a13  flash address of the next piece
#   a14  regions still to do, this one included
#   a15  where this region's digest goes
#
# Data goes to data RAM (0x3FFE8000 on): the ROM routines read and write it
# byte by byte, which instruction RAM does not allow.

        .text
        .align  4

# Filled in by the tool.
count:          .word   2               # regions: 1 or 2
offset0:        .word   0x001000        # region 0: flash offset (a multiple of 4)
length0:        .word   0               #           length in bytes
offset1:        .word   0x101000        # region 1
length1:        .word   0
reply_length:   .word   32              # 16 bytes per region

# Fixed.
piece:          .word   0x1000          # bytes read and hashed at a time
word_mask:      .word   0xFFFFFFFC
buffer:         .word   0x3FFE8000      # one piece
context:        .word   0x3FFE9000      # the ROM's MD5 context (128 bytes kept for it)
digest0:        .word   0x3FFE9080      # region 0's digest; region 1's follows
digest1:        .word   0x3FFE9090
spi_read:       .word   0x40004B1C
md5_init:       .word   0x40009818
md5_update:     .word   0x40009834
md5_final:      .word   0x40009900
send_packet:    .word   0x40003C80

entry:
        l32r    a14, count
        l32r    a13, offset0
        l32r    a12, length0
        l32r    a15, digest0

region:
        l32r    a2, context
        l32r    a0, md5_init
        callx0  a0
        j       next_piece

piece_loop:
        # Read min(left, piece) bytes rounded up to whole words: a length
        # that is not a multiple of 4 reads its last word whole.
        l32r    a4, piece
        bgeu    a12, a4, 1f
        mov.n   a4, a12
1:      addi.n  a4, a4, 3
        l32r    a5, word_mask
        and     a4, a4, a5
        mov.n   a2, a13
        l32r    a3, buffer
        l32r    a0, spi_read
        callx0  a0
        # Flash that cannot be read gets no answer at all: the tool waits
        # for the reply in vain and reports the verification failed.
        bnez    a2, hang

        # Hash only the bytes that belong to the region.
        l32r    a4, piece
        bgeu    a12, a4, 2f
        mov.n   a4, a12
2:      sub     a12, a12, a4
        add.n   a13, a13, a4
        l32r    a2, context
        l32r    a3, buffer
        l32r    a0, md5_update
        callx0  a0

next_piece:
        bnez    a12, piece_loop

        mov.n   a2, a15
        l32r    a3, context
        l32r    a0, md5_final
        callx0  a0
        addi.n  a14, a14, -1
        bnez    a14, second_region

        l32r    a2, digest0
        l32r    a3, reply_length
        l32r    a0, send_packet
        callx0  a0
hang:
        j       hang

second_region:
        l32r    a13, offset1
        l32r    a12, length1
        l32r    a15, digest1
        j       region

        # Fill to a whole word: the loader takes RAM in whole words.
        .byte   0, 0, 0
