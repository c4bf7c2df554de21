/* What a conformance program answers with: the values it computed, in the
 * order it computed them, sent as one frame through send_packet. */
#ifndef PELORUS_CONFORMANCE_REPORT_H
#define PELORUS_CONFORMANCE_REPORT_H

#include <stdint.h>

#include "rom.h"

#define REPORT_WORDS 512

static uint32_t report_words[REPORT_WORDS];
static uint32_t report_count;

/* The values pass through a volatile so the compiler computes them on the
 * core instead of folding them at compile time. */
static inline uint32_t opaque(uint32_t v) {
    volatile uint32_t box = v;
    return box;
}

static inline void report(uint32_t v) {
    if (report_count < REPORT_WORDS) report_words[report_count++] = v;
}

static inline void report64(uint64_t v) {
    report((uint32_t)v);
    report((uint32_t)(v >> 32));
}

static inline void report_send(void) { send_packet(report_words, report_count * 4); }

#endif
