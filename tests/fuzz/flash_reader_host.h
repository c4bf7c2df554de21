/* The flash reader (module/flash_reader.c) built for the host as it is, its
 * UART, ROM routines and start replaced by stand-ins: it reads `region` as
 * its flash, sends its frames into the record and takes its line from
 * `line`, called whenever it wants a byte and none is left (0: the line
 * has ended, and the run with it). */
#ifndef PELORUS_TESTS_FLASH_READER_HOST_H
#define PELORUS_TESTS_FLASH_READER_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "flash_reader_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_READER_FRAMES 256u
#define HOST_READER_FRAME_MAX (READER_FRAME_HEADER + READER_FRAME_DATA + READER_FRAME_CHECK)

typedef struct host_reader_record {
    uint8_t frames[HOST_READER_FRAMES][HOST_READER_FRAME_MAX];
    uint32_t sizes[HOST_READER_FRAMES];
    uint32_t count; /* frames sent, repeats included (only the first HOST_READER_FRAMES kept) */
} host_reader_record;

typedef size_t (*host_reader_line)(void *context, uint8_t *bytes, size_t room);

void host_reader_run(const uint8_t *region, uint32_t length, host_reader_line line, void *context,
                     host_reader_record *record);

#ifdef __cplusplus
}
#endif

#endif
