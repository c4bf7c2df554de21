/* The module's inflater on the module's core: an embedded stream fed in
 * 61-byte pieces, as frames would bring it, the output hashed sector by
 * sector as it is handed over. Reports the result, the output's length, the
 * number of pieces handed over and the hash. */
#include "inflate.h"
#include "inflater_stream.h"
#include "program.h"
#include "report.h"

static inflate_state state;

struct digest {
    uint32_t length, pieces, hash;
};

static int take(void *context, const uint8_t *bytes, uint32_t length) {
    struct digest *d = context;
    d->length += length;
    ++d->pieces;
    for (uint32_t i = 0; i < length; ++i) d->hash = d->hash * 33 + bytes[i];
    return 0;
}

void program_main(void) {
    struct digest d = {0, 0, 5381};
    inflate_init(&state, take, &d);
    const uint32_t piece = opaque(61);
    int32_t status = INFLATE_MORE;
    for (uint32_t at = 0; at < sizeof inflater_stream && status == INFLATE_MORE; at += piece) {
        const uint32_t left = sizeof inflater_stream - at;
        status = inflate_feed(&state, inflater_stream + at, left < piece ? left : piece);
    }
    report((uint32_t)inflate_finish(&state));
    report(d.length);
    report(d.pieces);
    report(d.hash);
    report_send();
    hang();
}
