/* What the programs that own the serial line share (the flash writer, the
 * flash reader): the first UART's receive FIFO read with interrupts
 * masked, SLIP frames taken from it, and the CRC-32 and little-endian
 * numbers their frames carry. Sending goes through the ROM's send_packet.
 * Each program is its own image, so everything here is static. */
#ifndef PELORUS_MODULE_LINE_FRAMES_H
#define PELORUS_MODULE_LINE_FRAMES_H

#include <stdint.h>

/* The first UART: its receive FIFO (reading pops a byte) and its status,
 * with the count of bytes waiting in bits 0-7. (The host builds that fuzz
 * the frame handling give their own.) */
#ifndef UART0_FIFO
#define UART0_FIFO (*(volatile uint32_t *)0x60000000u)
#define UART0_STATUS (*(volatile uint32_t *)0x6000001Cu)
#endif

/* The program takes the line over: interrupts masked, so that no ROM
 * handler takes the bytes from the FIFO first. */
static inline void line_take_over(void) {
#ifdef __XTENSA__
    uint32_t interrupts;
    __asm__ volatile("rsil %0, 15" : "=r"(interrupts)::"memory");
    (void)interrupts;
#endif
}

#define SLIP_END 0xC0u
#define SLIP_ESC 0xDBu
#define LINE_FRAME_BAD 0xFFFFFFFFu

static inline uint32_t line_next_byte(void) {
    while ((UART0_STATUS & 0xFFu) == 0) {
    }
    return UART0_FIFO & 0xFFu;
}

/* One frame into `into` (of `room` bytes): its length, or LINE_FRAME_BAD
 * when it did not fit or held a broken escape (it is read to its end all
 * the same). */
static inline uint32_t line_receive_frame(uint8_t *into, uint32_t room) {
    uint32_t n = 0, bad = 0;
    for (;;) {
        uint32_t c = line_next_byte();
        if (c == SLIP_END) {
            if (n == 0 && !bad) continue; /* the opening END, or an empty frame */
            return bad ? LINE_FRAME_BAD : n;
        }
        if (c == SLIP_ESC) {
            c = line_next_byte();
            if (c == 0xDCu) c = SLIP_END;
            else if (c == 0xDDu) c = SLIP_ESC;
            else if (c == SLIP_END) return LINE_FRAME_BAD;
            else bad = 1;
        }
        if (n < room) into[n++] = (uint8_t)c;
        else bad = 1;
    }
}

/* zlib's CRC-32. */
static inline uint32_t line_crc32(const uint8_t *p, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    while (n-- > 0) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static inline uint32_t line_le(const uint8_t *p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = bytes; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

static inline void line_put_le(uint8_t *p, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = (uint8_t)(value >> (8 * i));
}

#endif
