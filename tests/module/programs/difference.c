/* The module's difference rebuilder on the module's core: a base in RAM
 * (read through whole words, as from the flash) and a difference fed in
 * 61-byte pieces, as the inflater hands it on; the output hashed piece by
 * piece. Reports the result, the bytes rebuilt, the pieces and the hash. */
#include "difference.h"
#include "difference_case.h"
#include "program.h"
#include "report.h"

static difference_state state;
static uint32_t base[(DIFFERENCE_CASE_BASE + 3u) / 4u + DIFFERENCE_OLD_WORDS];
static uint8_t stream[DIFFERENCE_CASE_MAX];

struct digest {
    uint32_t pieces, hash;
};

static int read_words(void *context, uint32_t offset, uint32_t *words, uint32_t count) {
    (void)context;
    for (uint32_t i = 0; i < count; ++i) words[i] = base[offset / 4u + i];
    return 0;
}

static int take(void *context, const uint8_t *bytes, uint32_t length) {
    struct digest *d = context;
    ++d->pieces;
    for (uint32_t i = 0; i < length; ++i) d->hash = d->hash * 33 + bytes[i];
    return 0;
}

void program_main(void) {
    uint8_t *bytes = (uint8_t *)base;
    for (uint32_t i = 0; i < DIFFERENCE_CASE_BASE; ++i) bytes[i] = difference_case_base(i);
    const uint32_t length = difference_case_build(stream);
    struct digest d = {0, 5381};
    difference_init(&state, DIFFERENCE_CASE_BASE, read_words, take, &d);
    const uint32_t piece = opaque(61);
    int failed = 0;
    for (uint32_t at = 0; at < length && !failed; at += piece) {
        const uint32_t left = length - at;
        failed = difference_feed(&state, stream + at, left < piece ? left : piece);
    }
    report((uint32_t)(failed | difference_finish(&state)));
    report(state.total);
    report(d.pieces);
    report(d.hash);
    report_send();
    hang();
}
