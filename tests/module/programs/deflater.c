/* The module's deflate packer on the module's core: the case's input read
 * through its read routine, the output hashed as each full buffer of 1000
 * bytes and the last are handed over. Reports the result, the output's
 * length, the number of buffers handed over and the hash. */
#include "deflate.h"
#include "deflater_case.h"
#include "program.h"
#include "report.h"

static deflate_state state;
static uint32_t out[250];

struct digest {
    uint32_t length, pieces, hash;
};

static int read(void *context, uint32_t offset, uint8_t *dest, uint32_t length) {
    (void)context;
    deflater_case_read(offset, dest, length);
    return 0;
}

static int flush(void *context, deflate_state *s) {
    struct digest *d = context;
    d->length += s->out_length;
    ++d->pieces;
    for (uint32_t i = 0; i < s->out_length; ++i) d->hash = d->hash * 33 + s->out[i];
    return 0;
}

void program_main(void) {
    struct digest d = {0, 0, 5381};
    deflate_init(&state, read, flush, &d, (uint8_t *)out, opaque(sizeof out));
    report((uint32_t)deflate_run(&state, opaque(DEFLATER_CASE_LENGTH)));
    report(d.length);
    report(d.pieces);
    report(d.hash);
    report_send();
    hang();
}
