# The flash copier: a program for the ESP8266's instruction RAM that copies
# the listed 4 KiB sectors of one flash region into another with the ROM's
# flash routines (erase the sector, then write it: a write can only clear
# bits), then hashes both regions whole with the ROM's MD5 and sends the two
# digests back as one SLIP frame, as the flash verifier does, and waits for
# ever (until the device resets the module). Loaded at 0x40100000 and
# started at `entry` by the RAM upload; the tool fills in the first five
# words and puts the list of sectors right after the code, at `list`.
#
# Kept in the repository as source and as bytes (flash_copy_program.cpp);
# the build assembles this file when xtensa-lx106-elf-as is at hand and a
# test compares the two. Assemble with:
#   xtensa-lx106-elf-as --no-transform -o c.o flash_copy_program.S
#   xtensa-lx106-elf-objcopy -O binary c.o c.bin
#
# ROM routines (the ESP8266 ROM's published symbol table):
#   SPIUnlock      0x40004878  () -> 0 on success: lifts the flash's write protection
#   SPIEraseSector 0x40004A00  (sector number) -> 0 on success
#   SPIWrite       0x40004A4C  (flash address, RAM address, length) -> 0 on success;
#                              address and length in whole words
#   SPIRead        0x40004B1C  (flash address, RAM address, length) -> 0 on success
#   MD5Init 0x40009818, MD5Update 0x40009834, MD5Final 0x40009900, send_packet 0x40003C80
# A routine that fails stops the program without an answer: the tool waits
# for the reply in vain and reports the copy failed.
#
# The ROM routines may change a2..a11, so what lives across a call is kept
# in a12..a15. Copying:
#   a12  sectors still to copy
#   a13  where in the list the next one is
#   a14  the sector's byte offset within the regions
# Hashing (as in the flash verifier):
#   a12  bytes of the region still to hash
#   a13  flash address of the next piece
#   a14  regions still to do, this one included
#   a15  where this region's digest goes

        .text
        .align  4

# Filled in by the tool.
source:         .word   0x001000        # the region copied from (a multiple of 4096)
target:         .word   0x101000        # the region copied to (a multiple of 4096)
length:         .word   0               # bytes in each region
sectors:        .word   0               # entries in the list: byte offsets of sectors within the regions
list_address:   .word   0x40100000      # where the list lies: right after the program

# Fixed.
piece:          .word   0x1000
word_mask:      .word   0xFFFFFFFC
buffer:         .word   0x3FFE8000      # one sector
context:        .word   0x3FFE9000      # the ROM's MD5 context (128 bytes kept for it)
digest0:        .word   0x3FFE9080      # the source's digest; the target's follows
reply_length:   .word   32
spi_unlock:     .word   0x40004878
spi_erase:      .word   0x40004A00
spi_write:      .word   0x40004A4C
spi_read:       .word   0x40004B1C
md5_init:       .word   0x40009818
md5_update:     .word   0x40009834
md5_final:      .word   0x40009900
send_packet:    .word   0x40003C80
regions:        .word   2
digest_size:    .word   16

# a4 := the region's bytes in the piece from a4's offset (min(left, piece)),
# rounded up to whole words. a5 is changed.
        .macro  words_left offset
        l32r    a5, length
        sub     a4, a5, \offset
        l32r    a5, piece
        bgeu    a5, a4, 1f
        mov.n   a4, a5
1:      addi.n  a4, a4, 3
        l32r    a5, word_mask
        and     a4, a4, a5
        .endm

entry:
        l32r    a0, spi_unlock
        callx0  a0
        bnez    a2, hang
        l32r    a12, sectors
        l32r    a13, list_address
        j       next_copy

copy_loop:
        l32i    a14, a13, 0
        # Read the sector of the source: the region's bytes in it.
        l32r    a2, source
        add.n   a2, a2, a14
        l32r    a3, buffer
        words_left a14
        l32r    a0, spi_read
        callx0  a0
        bnez    a2, hang
        # Erase the target's sector, then write it.
        l32r    a2, target
        add.n   a2, a2, a14
        srli    a2, a2, 12
        l32r    a0, spi_erase
        callx0  a0
        bnez    a2, hang
        l32r    a2, target
        add.n   a2, a2, a14
        l32r    a3, buffer
        words_left a14
        l32r    a0, spi_write
        callx0  a0
        bnez    a2, hang
        addi.n  a13, a13, 4
        addi.n  a12, a12, -1
next_copy:
        bnez    a12, copy_loop

        # Both regions hashed whole.
        l32r    a14, regions
        l32r    a13, source
        l32r    a12, length
        l32r    a15, digest0

region:
        l32r    a2, context
        l32r    a0, md5_init
        callx0  a0
        j       next_piece

piece_loop:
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
        l32r    a4, digest_size
        add.n   a15, a15, a4
        addi.n  a14, a14, -1
        bnez    a14, second_region

        l32r    a2, digest0
        l32r    a3, reply_length
        l32r    a0, send_packet
        callx0  a0
hang:
        j       hang

second_region:
        l32r    a13, target
        l32r    a12, length
        j       region

        .balign 4, 0
list:
