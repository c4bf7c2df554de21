/* The difference of a new image from a base the module holds, rebuilt as
 * its bytes arrive (the flash writer feeds it what it unpacks). Made by the
 * tool (update/image_difference.h), one record after another:
 *     add     4 bytes, little-endian: new bytes that are old bytes plus a difference
 *     extra   4 bytes, little-endian: new bytes given as they are
 *     seek    4 bytes, little-endian, signed: moves the old position after the add part
 *     then `add` differences (new = old + difference, modulo 256, the old
 *     position advancing by one each), then `extra` new bytes.
 * The old position starts at 0 and must stay inside the base.
 *
 * The base is read from the flash through a word-aligned buffer (the ROM's
 * SPIRead takes whole words at word addresses; an old byte may lie at any
 * offset). Each finished 4 KiB of the new image, and its short end, go to
 * the sink from a word-aligned buffer. No C library, no allocation. */
#ifndef PELORUS_MODULE_DIFFERENCE_H
#define PELORUS_MODULE_DIFFERENCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DIFFERENCE_RECORD 12u
#define DIFFERENCE_OLD_WORDS 64u
#define DIFFERENCE_SECTOR 4096u

/* Reads `count` words of the base from `offset` (a multiple of 4); 0 on success. */
typedef int (*difference_read)(void *context, uint32_t offset, uint32_t *words, uint32_t count);
/* Takes rebuilt bytes (word-aligned); 0 to go on. */
typedef int (*difference_sink)(void *context, const uint8_t *bytes, uint32_t length);

typedef struct difference_state {
    union {
        uint32_t words[DIFFERENCE_SECTOR / 4];
        uint8_t bytes[DIFFERENCE_SECTOR];
    } out;
    union {
        uint32_t words[DIFFERENCE_OLD_WORDS];
        uint8_t bytes[DIFFERENCE_OLD_WORDS * 4];
    } old;
    uint32_t old_at;    /* base offset of old.bytes[0]; old_valid: whether it is loaded */
    uint32_t old_valid;
    uint32_t old_length;
    uint32_t old_position;
    uint8_t record[DIFFERENCE_RECORD];
    uint32_t record_have; /* bytes of the next record's head gathered */
    uint32_t add_left, extra_left, seek;
    uint32_t out_fill;
    uint32_t total; /* new bytes rebuilt */
    uint32_t failed;
    difference_read read;
    difference_sink sink;
    void *context;
} difference_state;

void difference_init(difference_state *state, uint32_t old_length, difference_read read, difference_sink sink,
                     void *context);
/* 0 while all is well; 1 once the difference is corrupt or a routine failed. */
int difference_feed(difference_state *state, const uint8_t *bytes, uint32_t length);
/* At the difference's end: the short last piece to the sink; 0 when the
 * difference ended between records and nothing failed. */
int difference_finish(difference_state *state);

#ifdef __cplusplus
}
#endif

#endif
