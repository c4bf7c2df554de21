# What QEMU's `sim` machine needs around a module program: it starts the
# core at 0x50000000, where this stub sets up what the ROM loader leaves a
# program (its stack pointer, a return address into the ROM) and jumps to
# the entry that the test writes to 0x50001000. At send_packet's address
# (0x40003C80) a stand-in writes the frame's bytes to QEMU's standard output
# through semihosting and ends QEMU.
        .section .stub, "ax"
        .global stub_start
stub_start:
        j       1f
        .align  4
stack:          .word   0x3FFFFF00
rom_return:     .word   0x40001000
entry_slot:     .word   0x50001000
1:      l32r    a1, stack
        l32r    a0, rom_return
        l32r    a2, entry_slot
        l32i    a2, a2, 0
        jx      a2

        .section .send_packet, "ax"
send_packet:
        mov.n   a4, a2          # buffer
        mov.n   a5, a3          # length
        movi.n  a2, 4           # SYS_write
        movi.n  a3, 1           # standard output
        simcall
        movi.n  a2, 1           # SYS_exit
        movi.n  a3, 0
        simcall
2:      j       2b
