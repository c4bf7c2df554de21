/* A raw deflate packer (RFC 1951) small enough for the module's data RAM:
 * the firmware read back from the flash goes over the slow line packed.
 *
 * Back references reach 8 KiB (the window), found through hash chains with
 * one step of lazy matching. Each block ends after DEFLATE_SYMBOLS symbols
 * and goes out with its own Huffman codes, or stored when that is shorter
 * (bytes that do not pack, such as random data).
 *
 * The input is read through `read` at offsets from 0 that are multiples of
 * 4, into word-aligned buffers with room for the length rounded up to whole
 * words: the module reads its flash so. A stored block reads its bytes
 * again. The
 * output is written into the buffer `out` (of `out_room` bytes); whenever it
 * is full, and once more at the end, `flush` is called with it and must put
 * a fresh buffer in `out` and `out_room` (it may be the same one).
 *
 * No C library, no allocation, no division, no recursion; all state in one
 * `deflate_state` (about 64 KiB; `sizeof` says exactly). */
#ifndef PELORUS_MODULE_DEFLATE_H
#define PELORUS_MODULE_DEFLATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEFLATE_WINDOW 8192u
#define DEFLATE_HASH_BITS 12u
#define DEFLATE_SYMBOLS 7168u

struct deflate_state;

/* Fills `dest` with `length` input bytes from `offset`; 0 on success. */
typedef int (*deflate_read)(void *context, uint32_t offset, uint8_t *dest, uint32_t length);
/* Takes `state->out_length` bytes at `state->out`; 0 to go on. */
typedef int (*deflate_flush)(void *context, struct deflate_state *state);

/* One Huffman code: frequency, length and (bit-reversed) code per symbol. */
struct deflate_tree {
    uint32_t count;
    uint16_t freq[286];
    uint8_t length[286];
    uint16_t code[286];
};

typedef struct deflate_state {
    /* The window's bytes and what is still to be looked at after them. */
    uint8_t window[2 * DEFLATE_WINDOW];
    uint16_t head[1u << DEFLATE_HASH_BITS];
    uint16_t prev[DEFLATE_WINDOW];
    /* The block's symbols: a distance (0: a literal) and a length - 3, or the literal. */
    uint16_t distances[DEFLATE_SYMBOLS];
    uint8_t values[DEFLATE_SYMBOLS];
    uint32_t symbols;

    struct deflate_tree literals, dists, lengths;

    uint32_t total;       /* the input's length */
    uint32_t window_base; /* the input offset of window[0] */
    uint32_t filled;      /* bytes of the window that hold input */
    uint32_t block_start; /* the input offset where the block began */

    uint32_t bits, bit_count;
    uint8_t *out;
    uint32_t out_length, out_room;
    uint32_t produced; /* output bytes so far, this one's flushes included */

    deflate_read read;
    deflate_flush flush;
    void *context;
} deflate_state;

enum deflate_status {
    DEFLATE_DONE = 0,
    DEFLATE_ERROR_READ = -1,  /* `read` failed */
    DEFLATE_ERROR_FLUSH = -2, /* `flush` stopped it */
};

void deflate_init(deflate_state *state, deflate_read read, deflate_flush flush, void *context, uint8_t *out,
                  uint32_t out_room);

/* Packs `total` input bytes into one stream (an empty input too); the last
 * flush carries its end. */
int32_t deflate_run(deflate_state *state, uint32_t total);

#ifdef __cplusplus
}
#endif

#endif
