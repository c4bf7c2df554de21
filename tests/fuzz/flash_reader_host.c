/* The stand-ins for the flash reader's host build (flash_reader_host.h):
 * SPIRead reads the region given, send_packet keeps the frames, the UART
 * hands out the line's bytes and, once the line has ended, jumps back out
 * of the reader's endless loop. */
#include "flash_reader_host.h"

#include <setjmp.h>
#include <string.h>

/* The ROM's header is replaced by these. */
#define PELORUS_MODULE_ROM_H
static int host_unlock(void);
static int host_read(uint32_t flash, void *ram, uint32_t length);
static void host_send(const void *data, uint32_t length);
#define SPIUnlock host_unlock
#define SPIRead host_read
#define send_packet host_send

static uint32_t host_uart_status(void);
static uint32_t host_uart_pop(void);
#define UART0_STATUS host_uart_status()
#define UART0_FIFO host_uart_pop()

#include "../../module/flash_reader.c"

static host_reader_record *record;
static const uint8_t *flash;
static uint32_t flash_length;
static host_reader_line next_line;
static void *line_context;
static uint8_t line[256];
static size_t line_at, line_end;
static jmp_buf line_ended;

static int host_unlock(void) { return 0; }

/* The region lies at flash address 0; past its end the flash reads erased,
 * as far as a whole word reaches. */
static int host_read(uint32_t at, void *ram, uint32_t length) {
    if (at % 4 != 0 || length % 4 != 0 || ((uintptr_t)ram & 3u) != 0) return 1;
    uint8_t *out = ram;
    for (uint32_t i = 0; i < length; ++i) out[i] = at + i < flash_length ? flash[at + i] : 0xFF;
    return 0;
}

static void host_send(const void *data, uint32_t length) {
    if (record->count < HOST_READER_FRAMES) {
        const uint32_t kept = length < HOST_READER_FRAME_MAX ? length : HOST_READER_FRAME_MAX;
        memcpy(record->frames[record->count], data, kept);
        record->sizes[record->count] = length;
    }
    ++record->count;
}

static uint32_t host_uart_status(void) {
    if (line_at == line_end) {
        line_at = 0;
        line_end = next_line(line_context, line, sizeof line);
        if (line_end == 0) longjmp(line_ended, 1);
    }
    return 1;
}

static uint32_t host_uart_pop(void) { return line[line_at++]; }

void host_reader_run(const uint8_t *region, uint32_t length, host_reader_line line_source, void *context,
                     host_reader_record *out) {
    out->count = 0;
    record = out;
    flash = region;
    flash_length = length;
    next_line = line_source;
    line_context = context;
    line_at = line_end = 0;
    /* What the start routine does on the module: the data cleared. */
    answered = made = 0;
    parameters.offset = 0;
    parameters.length = length;
    if (setjmp(line_ended) == 0) program_main();
}
