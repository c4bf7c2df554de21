/* The flash writer (module/flash_writer.c) built for the host as it is, its
 * UART, ROM routines and start replaced by stand-ins: it takes `line` as the
 * bytes from the tool and runs until they are used up. What it did is
 * recorded for the fuzz target to check. */
#ifndef PELORUS_TESTS_FLASH_WRITER_HOST_H
#define PELORUS_TESTS_FLASH_WRITER_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_WRITER_FIRST 0x1000u   /* the first listed sector; the rest follow it */
#define HOST_WRITER_SECTORS 16u     /* at most */
#define HOST_WRITER_ANSWERS 4096u   /* kept at most */
#define HOST_WRITER_FED (64u * 1024u)  /* stream bytes kept at most */

typedef struct host_writer_record {
    uint8_t flash[HOST_WRITER_FIRST + HOST_WRITER_SECTORS * 4096u];
    uint8_t answers[HOST_WRITER_ANSWERS][8];
    uint32_t answer_count;
    int answer_size_wrong;         /* an answer not 8 bytes long */
    uint32_t erased[HOST_WRITER_SECTORS + 1];
    uint32_t erase_count;
    int write_outside;             /* a write that is not whole words inside the sector erased last */
    uint8_t fed[HOST_WRITER_FED];  /* what the writer gave its inflater, in order */
    uint32_t fed_count;
} host_writer_record;

/* `sectors` (1..HOST_WRITER_SECTORS) listed from HOST_WRITER_FIRST on, the
 * stream to unpack to `total` bytes. */
void host_writer_run(uint32_t sectors, uint32_t total, const uint8_t *line, size_t length, host_writer_record *record);

#ifdef __cplusplus
}
#endif

#endif
