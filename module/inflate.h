/* Raw deflate streams (RFC 1951: stored, fixed and dynamic Huffman blocks,
 * back references up to 32 KiB) unpacked on the module as their pieces
 * arrive: the compressed image of the coming fast update.
 *
 * Written for the module's RAM: no C library, no allocation, no division,
 * no recursion and a small stack; all state lives in one `inflate_state`
 * that the caller provides (about 34 KiB: the 32 KiB window, the two code
 * tables and the pending lengths; `sizeof (inflate_state)` says exactly).
 * The window is also the output: every time 4 KiB (one flash sector) have
 * been unpacked, the sink is called with them, and once more with the rest
 * when the stream ends. The bytes handed to the sink stay valid only until
 * it returns.
 *
 * A corrupt stream is refused with a negative code and never makes the
 * inflater read or write outside its buffers; once refused, the state stays
 * refused. The output count is kept in 32 bits: streams beyond 4 GiB are not
 * meant (the module's flash holds 4 MiB). */
#ifndef PELORUS_MODULE_INFLATE_H
#define PELORUS_MODULE_INFLATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define INFLATE_WINDOW 32768u
#define INFLATE_SECTOR 4096u

enum inflate_status {
    INFLATE_MORE = 0,                 /* all input taken; the stream goes on */
    INFLATE_DONE = 1,                 /* the last block ended, all output given */
    INFLATE_ERROR_BLOCK_TYPE = -1,    /* block type 3 */
    INFLATE_ERROR_STORED_LENGTH = -2, /* a stored block's length and its complement disagree */
    INFLATE_ERROR_CODE_COUNTS = -3,   /* more than 286 length or 30 distance codes */
    INFLATE_ERROR_CODE_LENGTHS = -4,  /* a code over-subscribed or incomplete */
    INFLATE_ERROR_REPEAT = -5,        /* a length repeated with none before, or past the end */
    INFLATE_ERROR_NO_END_CODE = -6,   /* the code has no end-of-block symbol */
    INFLATE_ERROR_SYMBOL = -7,        /* a bit pattern with no symbol, or symbol 286, 287, 30, 31 */
    INFLATE_ERROR_DISTANCE = -8,      /* a back reference before the stream's start */
    INFLATE_ERROR_TRUNCATED = -9,     /* the input ended inside the stream */
    INFLATE_ERROR_SINK = -10,         /* the sink refused the output */
};

/* Takes unpacked bytes; returns 0 to go on, anything else to stop. */
typedef int (*inflate_sink)(void *context, const uint8_t *bytes, uint32_t length);

/* A canonical Huffman code: how many codes of each length 0..15, and the
 * symbols ordered by code. */
struct inflate_code {
    uint16_t count[16];
    uint16_t symbol[288];
};

typedef struct inflate_state {
    uint8_t window[INFLATE_WINDOW];
    uint32_t position; /* where the next byte goes in the window */
    uint32_t total;    /* bytes unpacked so far */
    uint32_t bits;     /* input bits not used yet, the next one lowest */
    uint32_t bit_count;
    int32_t mode;
    int32_t status; /* the last result, kept once the stream ended or was refused */
    uint32_t last_block;
    uint32_t stored_left;
    uint32_t copy_length;
    uint32_t distance_symbol;
    uint32_t literal_count, distance_count, length_code_count, index;
    uint8_t lengths[286 + 30];
    struct inflate_code literals;  /* literal/length code */
    struct inflate_code distances; /* distance code; the code-length code while a table is read */
    inflate_sink sink;
    void *context;
} inflate_state;

void inflate_init(inflate_state *state, inflate_sink sink, void *context);

/* Unpacks as much as `input` allows; returns INFLATE_MORE, INFLATE_DONE
 * (bytes after the stream's end are ignored) or an error. */
int32_t inflate_feed(inflate_state *state, const uint8_t *input, uint32_t length);

/* After the last input: INFLATE_DONE if the stream ended, else why not
 * (INFLATE_ERROR_TRUNCATED when it simply stopped short). */
int32_t inflate_finish(const inflate_state *state);

#ifdef __cplusplus
}
#endif

#endif
