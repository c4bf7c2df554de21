ENTRY(stub_start)
SECTIONS {
    .stub 0x50000000 : { *(.stub) }
    .send_packet 0x40003C80 : { *(.send_packet) }
}
