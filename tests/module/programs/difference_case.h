/* A base and a difference from it, made by formulas so that the program on
 * the module and the test on the host build the same bytes: records that
 * add at old positions of every alignment, seek back and forward, and give
 * new bytes; the rebuilt image ends with a short sector. Shared by the
 * difference's conformance program and the test that checks its report. */
#ifndef PELORUS_CONFORMANCE_DIFFERENCE_CASE_H
#define PELORUS_CONFORMANCE_DIFFERENCE_CASE_H

#include <stdint.h>

#define DIFFERENCE_CASE_BASE 6000u
#define DIFFERENCE_CASE_MAX 8192u

static inline uint8_t difference_case_base(uint32_t i) { return (uint8_t)(i * 7u + (i >> 5) + (i >> 11)); }

static inline void difference_case_put32(uint8_t *out, uint32_t *n, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) out[(*n)++] = (uint8_t)(v >> (8u * k));
}

/* Fills `out` (DIFFERENCE_CASE_MAX bytes at least); answers its length. */
static inline uint32_t difference_case_build(uint8_t *out) {
    /* add, extra, seek */
    static const int32_t records[][3] = {
        {0, 3, 5}, {1201, 17, -900}, {333, 0, 2047}, {2500, 9, -4000}, {777, 1, 0},
    };
    uint32_t n = 0;
    for (uint32_t r = 0; r < sizeof records / sizeof records[0]; ++r) {
        difference_case_put32(out, &n, (uint32_t)records[r][0]);
        difference_case_put32(out, &n, (uint32_t)records[r][1]);
        difference_case_put32(out, &n, (uint32_t)records[r][2]);
        for (int32_t i = 0; i < records[r][0]; ++i) out[n++] = (uint8_t)(i % 5 == 0 ? r + (uint32_t)i : 0);
        for (int32_t i = 0; i < records[r][1]; ++i) out[n++] = (uint8_t)(0xA0u + (uint32_t)i);
    }
    return n;
}

#endif
