/* The input the packer's conformance program packs, made by a formula so
 * that the program on the module and the test on the host pack the same
 * bytes: stretches of repeated 64-byte pieces (matches near and far, long
 * and short), stretches of noise that do not pack (stored blocks), and a
 * run of one byte; long enough to slide the window twice and end several
 * blocks. Shared by the packer's conformance program and its test. */
#ifndef PELORUS_CONFORMANCE_DEFLATER_CASE_H
#define PELORUS_CONFORMANCE_DEFLATER_CASE_H

#include <stdint.h>

#define DEFLATER_CASE_LENGTH 45001u

static inline uint8_t deflater_case_byte(uint32_t i) {
    if (i >= 30000u && i < 33000u) return 0x5A;
    if ((i >> 12) % 3u == 2u) {
        uint32_t x = i * 2654435761u;
        x ^= x >> 15;
        return (uint8_t)(x * 2246822519u >> 24);
    }
    const uint32_t piece = (i >> 6) & 0x1Fu;
    return (uint8_t)(piece * 37u + ((i & 63u) * (piece & 7u)) + ((i >> 13) & 1u));
}

/* Fills `dest` with `length` input bytes from `offset`, as the packer reads. */
static inline void deflater_case_read(uint32_t offset, uint8_t *dest, uint32_t length) {
    for (uint32_t k = 0; k < length; ++k) dest[k] = offset + k < DEFLATER_CASE_LENGTH ? deflater_case_byte(offset + k) : 0;
}

#endif
