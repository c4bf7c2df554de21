# The sector hasher: a program for the ESP8266's instruction RAM that hashes
# one or two regions of the flash with the ROM's MD5, every 4 KiB sector on
# its own and the region as a whole, sends all the digests back as one SLIP
# frame, then waits for ever (until the device resets the module). Loaded at
# 0x40100000 and started at `entry` by the RAM upload; the tool fills in the
# first six words before the upload.
#
# Kept in the repository as source and as bytes (sector_hash_program.cpp);
# the build assembles this file when xtensa-lx106-elf-as is at hand and a
# test compares the two. Assemble with:
#   xtensa-lx106-elf-as --no-transform -o h.o sector_hash_program.S
#   xtensa-lx106-elf-objcopy -O binary h.o h.bin
#
# ROM routines (the ESP8266 ROM's published symbol table, as in the flash
# verifier): SPIRead 0x40004B1C, MD5Init 0x40009818, MD5Update 0x40009834,
# MD5Final 0x40009900, send_packet 0x40003C80.
#
# The reply: for each region, one digest per sector (the last one over the
# region's bytes only, when its length is not a whole number of sectors),
# then the digest of the whole region. Two regions of 1 MiB give
# 2 x (256 + 1) x 16 = 8224 bytes.
#
# The ROM routines may change a2..a11, so what lives across a call is kept
# in a12..a15:
#   a12  bytes of the region still to hash
#   a13  flash address of the next sector
#   a14  regions still to do, this one included
#   a15  where the next digest goes

        .text
        .align  4

# Filled in by the tool.
count:          .word   2               # regions: 1 or 2
offset0:        .word   0x001000        # region 0: flash offset (a multiple of 4)
length0:        .word   0               #           length in bytes
offset1:        .word   0x101000        # region 1
length1:        .word   0
reply_length:   .word   0               # 16 bytes per sector and region, 16 more per region

# Fixed.
sector:         .word   0x1000
word_mask:      .word   0xFFFFFFFC
digest_size:    .word   16
buffer:         .word   0x3FFE8000      # one sector
whole_context:  .word   0x3FFE9000      # the ROM's MD5 contexts (128 bytes kept for each)
sector_context: .word   0x3FFE9080
digests:        .word   0x3FFE9100      # the reply, 8224 bytes at most
spi_read:       .word   0x40004B1C
md5_init:       .word   0x40009818
md5_update:     .word   0x40009834
md5_final:      .word   0x40009900
send_packet:    .word   0x40003C80

# a4 := the bytes of the next sector that belong to the region.
        .macro  sector_part
        l32r    a4, sector
        bgeu    a12, a4, 1f
        mov.n   a4, a12
1:
        .endm

entry:
        l32r    a14, count
        l32r    a13, offset0
        l32r    a12, length0
        l32r    a15, digests

region:
        l32r    a2, whole_context
        l32r    a0, md5_init
        callx0  a0
        j       next_sector

sector_loop:
        # The flash is read in whole words: a part that is not a multiple
        # of 4 reads its last word whole.
        sector_part
        addi.n  a4, a4, 3
        l32r    a5, word_mask
        and     a4, a4, a5
        mov.n   a2, a13
        l32r    a3, buffer
        l32r    a0, spi_read
        callx0  a0
        # Flash that cannot be read gets no answer at all: the tool waits
        # for the reply in vain and gives up.
        bnez    a2, hang

        l32r    a2, sector_context
        l32r    a0, md5_init
        callx0  a0
        sector_part
        l32r    a2, sector_context
        l32r    a3, buffer
        l32r    a0, md5_update
        callx0  a0
        sector_part
        l32r    a2, whole_context
        l32r    a3, buffer
        l32r    a0, md5_update
        callx0  a0
        mov.n   a2, a15
        l32r    a3, sector_context
        l32r    a0, md5_final
        callx0  a0
        l32r    a4, digest_size
        add.n   a15, a15, a4

        sector_part
        sub     a12, a12, a4
        add.n   a13, a13, a4

next_sector:
        bnez    a12, sector_loop

        mov.n   a2, a15
        l32r    a3, whole_context
        l32r    a0, md5_final
        callx0  a0
        l32r    a4, digest_size
        add.n   a15, a15, a4
        addi.n  a14, a14, -1
        bnez    a14, second_region

        l32r    a2, digests
        l32r    a3, reply_length
        l32r    a0, send_packet
        callx0  a0
hang:
        j       hang

second_region:
        l32r    a13, offset1
        l32r    a12, length1
        j       region

        # Fill to a whole word: the loader takes RAM in whole words.
        .balign 4, 0
