/* The flash writer: receives a deflate stream over the serial line in
 * checked frames (flash_writer_protocol.h says how), unpacks it and writes
 * it sector by sector (erase, then write) at the flash addresses listed
 * behind the image, answering each frame once it is written.
 *
 * Given a base (its flash address, length and MD5), the stream unpacks to a
 * difference from the base (difference.h) instead: the writer first checks
 * the base's digest (answering WRITER_BASE_DIFFERS instead of WRITER_READY
 * when it is not what the tool expects, and then writing nothing), then
 * rebuilds the new image from the base's bytes and the difference and
 * writes that; its answers count the image bytes rebuilt. The base must not
 * lie in the sectors it writes.
 *
 * It reads the first UART's receive FIFO itself with interrupts masked, so
 * that no ROM handler takes the bytes first. It never ends: once the stream
 * is written it goes on answering repeats of the last frame until the
 * device resets the module.
 *
 * Memory (user data RAM, 0x3FFE8000, 80 KiB): the inflater's state with its
 * 32 KiB window, in which each finished sector is written from where it was
 * unpacked; the difference's state (a sector of the new image, a buffer of
 * the base's words); one frame buffer; a few words. The stack is the ROM's. */
#include "flash_md5.h"
#include "flash_writer_protocol.h"
#include "difference.h"
#include "inflate.h"
#include "line_frames.h"
#include "program.h"

PROGRAM_PARAMETERS static volatile struct {
    uint32_t sectors;              /* how many sectors the stream fills */
    uint32_t total;                /* the stream's unpacked length */
    const volatile uint32_t *list; /* flash address of each sector, multiples of 4096 */
    uint32_t base;                 /* flash address of the base, a multiple of 4 */
    uint32_t base_length;          /* 0: no base, the stream is the sectors' contents */
    uint32_t base_md5[MD5_DIGEST_SIZE / 4];
} parameters;

#define FRAME_MAX (WRITER_FRAME_HEADER + WRITER_FRAME_DATA + WRITER_FRAME_CHECK)

static inflate_state inflater;
static difference_state difference;
static uint8_t frame[FRAME_MAX];
static uint8_t answer[WRITER_ANSWER_SIZE];
static uint32_t sectors_written;
static uint32_t flash_failed;

static union {
    uint8_t bytes[MD5_DIGEST_SIZE];
    uint32_t words[MD5_DIGEST_SIZE / 4];
} base_digest;

_Static_assert(sizeof inflater + sizeof difference + sizeof frame + sizeof base_digest + 64u <= 80u * 1024u,
               "the writer's data must fit the user data RAM");
_Static_assert(sizeof difference.out % 4u == 0 && sizeof difference.old % 4u == 0,
               "the difference's buffers are read and written in whole words");

static uint32_t rebuilt(void) { return parameters.base_length != 0 ? difference.total : inflater.total; }

static void reply(uint32_t sequence, uint32_t status) {
    const uint32_t unpacked = rebuilt();
    line_put_le(answer, sequence, 2);
    answer[2] = (uint8_t)status;
    answer[3] = 0;
    line_put_le(answer + 4, unpacked, 4);
    send_packet(answer, sizeof answer);
}

/* The inflater's sink: one sector, 4 KiB but for the stream's last, which
 * is written in whole words, its last word padded as erased flash. */
static int write_sector(void *context, const uint8_t *bytes, uint32_t length) {
    (void)context;
    if (sectors_written >= parameters.sectors) return 1;
    const uint32_t at = parameters.list[sectors_written];
    const uint32_t whole = length & ~3u;
    if (SPIEraseSector(at / FLASH_SECTOR_SIZE) != 0 || (whole != 0 && SPIWrite(at, bytes, whole) != 0)) {
        flash_failed = 1;
        return 1;
    }
    if (whole != length) {
        union {
            uint32_t word;
            uint8_t bytes[4];
        } tail = {0xFFFFFFFFu};
        for (uint32_t i = whole; i < length; ++i) tail.bytes[i - whole] = bytes[i];
        if (SPIWrite(at + whole, &tail.word, 4) != 0) {
            flash_failed = 1;
            return 1;
        }
    }
    ++sectors_written;
    return 0;
}

/* The base's words, from the flash. */
static int read_base(void *context, uint32_t offset, uint32_t *words, uint32_t count) {
    (void)context;
    return SPIRead(parameters.base + offset, words, count * 4u);
}

/* The inflater's sink with a base: the unpacked bytes are the difference. */
static int feed_difference(void *context, const uint8_t *bytes, uint32_t length) {
    (void)context;
    return difference_feed(&difference, bytes, length);
}

/* What the stream's frames have come to so far. */
static uint32_t outcome(int32_t result) {
    if (result == INFLATE_MORE) return WRITER_WRITTEN;
    if (result == INFLATE_DONE && parameters.base_length != 0 && difference_finish(&difference) != 0)
        result = INFLATE_ERROR_SINK;
    if (result == INFLATE_DONE && sectors_written == parameters.sectors && rebuilt() == parameters.total)
        return WRITER_DONE;
    return flash_failed ? WRITER_FLASH_FAILED : WRITER_REFUSED;
}

/* With a base: whether the flash holds the one the difference was made from. */
static uint32_t base_status(void) {
    if (parameters.base_length == 0) return WRITER_READY;
    if (flash_md5(base_digest.bytes, parameters.base, parameters.base_length) != 0) return WRITER_FLASH_FAILED;
    for (uint32_t i = 0; i < MD5_DIGEST_SIZE / 4; ++i)
        if (base_digest.words[i] != parameters.base_md5[i]) return WRITER_BASE_DIFFERS;
    return WRITER_READY;
}

void program_main(void) {
    line_take_over();
    if (parameters.base_length != 0) {
        difference_init(&difference, parameters.base_length, read_base, write_sector, 0);
        inflate_init(&inflater, feed_difference, 0);
    } else {
        inflate_init(&inflater, write_sector, 0);
    }
    uint32_t expected = 0, status = WRITER_WRITTEN;
    const uint32_t ready = SPIUnlock() != 0 ? WRITER_FLASH_FAILED : base_status();
    if (ready != WRITER_READY) status = ready;
    reply(0, ready);
    for (;;) {
        const uint32_t n = line_receive_frame(frame, sizeof frame);
        if (n == LINE_FRAME_BAD || n < WRITER_FRAME_HEADER + 1 + WRITER_FRAME_CHECK ||
            line_le(frame + 2, 2) != n - WRITER_FRAME_HEADER - WRITER_FRAME_CHECK ||
            line_crc32(frame, n - WRITER_FRAME_CHECK) != line_le(frame + n - WRITER_FRAME_CHECK, 4)) {
            reply(expected, WRITER_RESEND);
            continue;
        }
        const uint32_t sequence = line_le(frame, 2);
        if (sequence == ((expected - 1u) & 0xFFFFu) && expected != 0) {
            reply(sequence, status); /* a repeat: its answer was lost */
            continue;
        }
        if (status != WRITER_WRITTEN) {
            /* The stream has ended: said of the last frame taken, which also
             * answers for every frame before it. */
            reply((expected - 1u) & 0xFFFFu, status);
            continue;
        }
        if (sequence != expected) {
            reply(expected, WRITER_RESEND);
            continue;
        }
        status = outcome(inflate_feed(&inflater, frame + WRITER_FRAME_HEADER, n - WRITER_FRAME_HEADER - WRITER_FRAME_CHECK));
        expected = (expected + 1u) & 0xFFFFu;
        reply(sequence, status);
    }
}
