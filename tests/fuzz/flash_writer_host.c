/* The stand-ins for the flash writer's host build (flash_writer_host.h):
 * the ROM's flash routines write into the record's flash, send_packet keeps
 * the answers, the UART hands out the line's bytes and, once they are used
 * up, jumps back out of the writer's endless loop. */
#include "flash_writer_host.h"

#include <setjmp.h>
#include <string.h>

/* The ROM's header is replaced by these. */
#define PELORUS_MODULE_ROM_H
struct MD5Context {
    uint32_t state[22];
};
static int host_unlock(void);
static int host_erase(uint32_t sector);
static int host_write(uint32_t flash, const void *ram, uint32_t length);
static int host_read(uint32_t flash, void *ram, uint32_t length);
static void host_send(const void *data, uint32_t length);
#define SPIUnlock host_unlock
#define SPIRead host_read
#define SPIEraseSector host_erase
#define SPIWrite host_write
#define send_packet host_send

static uint32_t host_uart_status(void);
static uint32_t host_uart_pop(void);
#define UART0_STATUS host_uart_status()
#define UART0_FIFO host_uart_pop()

/* What the writer feeds its inflater is recorded on the way. */
#define inflate_feed host_inflate_feed

#include "../../module/flash_writer.c"

#undef inflate_feed
int32_t inflate_feed(inflate_state *state, const uint8_t *input, uint32_t length);

static host_writer_record *record;
static const uint8_t *line_at, *line_end;
static jmp_buf line_used_up;
static uint32_t last_erased = 0xFFFFFFFFu;

static int host_unlock(void) { return 0; }

static int host_erase(uint32_t sector) {
    if (record->erase_count <= HOST_WRITER_SECTORS) record->erased[record->erase_count] = sector * 4096u;
    ++record->erase_count;
    if (sector * 4096u + 4096u <= sizeof record->flash) {
        memset(record->flash + sector * 4096u, 0xFF, 4096u);
        last_erased = sector * 4096u;
    } else {
        last_erased = 0xFFFFFFFFu;
    }
    return 0;
}

static int host_write(uint32_t flash, const void *ram, uint32_t length) {
    if (flash % 4 != 0 || length % 4 != 0 || last_erased == 0xFFFFFFFFu || flash < last_erased ||
        flash + length > last_erased + 4096u) {
        record->write_outside = 1;
        return 0;
    }
    const uint8_t *bytes = ram;
    for (uint32_t i = 0; i < length; ++i) record->flash[flash + i] &= bytes[i];
    return 0;
}

/* The base of a difference is read from the recorded flash; past its end the
 * read fails as the ROM's does outside the chip. */
static int host_read(uint32_t flash, void *ram, uint32_t length) {
    if (flash > sizeof record->flash || length > sizeof record->flash - flash) return 1;
    memcpy(ram, record->flash + flash, length);
    return 0;
}

/* The harness runs the writer without a base, so nothing asks for a digest of
 * the flash; should a change make it, the writer sees a failed flash read. */
int flash_md5(uint8_t digest[MD5_DIGEST_SIZE], uint32_t offset, uint32_t length) {
    (void)digest;
    (void)offset;
    (void)length;
    return 1;
}

static void host_send(const void *data, uint32_t length) {
    if (length != 8) record->answer_size_wrong = 1;
    if (record->answer_count < HOST_WRITER_ANSWERS) memcpy(record->answers[record->answer_count], data, length < 8 ? length : 8);
    ++record->answer_count;
}

static uint32_t host_uart_status(void) {
    if (line_at == line_end) longjmp(line_used_up, 1);
    return 1;
}

static uint32_t host_uart_pop(void) { return *line_at++; }

int32_t host_inflate_feed(inflate_state *state, const uint8_t *input, uint32_t length) {
    for (uint32_t i = 0; i < length && record->fed_count < HOST_WRITER_FED; ++i) record->fed[record->fed_count++] = input[i];
    return inflate_feed(state, input, length);
}

void host_writer_run(uint32_t sectors, uint32_t total, const uint8_t *line, size_t length, host_writer_record *out) {
    static uint32_t list[HOST_WRITER_SECTORS];
    for (uint32_t i = 0; i < HOST_WRITER_SECTORS; ++i) list[i] = HOST_WRITER_FIRST + i * 4096u;
    memset(out, 0, sizeof *out);
    memset(out->flash, 0xA5, sizeof out->flash); /* old contents */
    record = out;
    line_at = line;
    line_end = line + length;
    last_erased = 0xFFFFFFFFu;
    /* What the start routine does on the module: the data cleared. */
    sectors_written = 0;
    flash_failed = 0;
    parameters.sectors = sectors;
    parameters.total = total;
    parameters.list = list;
    if (setjmp(line_used_up) == 0) program_main();
}
