/* The flash reader: packs one region of the flash (deflate.h) and sends it
 * over the serial line in checked frames, answered by the tool
 * (flash_reader_protocol.h says how).
 *
 * It reads the first UART's receive FIFO itself with interrupts masked, so
 * that no ROM handler takes the answers first. It never ends: once the
 * stream is sent and answered it goes on taking answers (sending frames
 * again when asked) until the device resets the module.
 *
 * Memory (user data RAM, 0x3FFE8000, 80 KiB): the packer's state with its
 * window, chains and the block's symbols; READER_WINDOW frame buffers, the
 * packer writing straight into the one being filled; a few words. The stack
 * is the ROM's. */
#include "deflate.h"
#include "flash_reader_protocol.h"
#include "line_frames.h"
#include "program.h"
#include "rom.h"

PROGRAM_PARAMETERS static volatile struct {
    uint32_t offset; /* flash address of the region, a multiple of 4 */
    uint32_t length; /* its bytes */
} parameters;

#define FRAME_MAX (READER_FRAME_HEADER + READER_FRAME_DATA + READER_FRAME_CHECK)
/* A frame buffer in whole words: the flash is read into it no other way. */
#define FRAME_WORDS ((FRAME_MAX + 3u) / 4u)

static deflate_state packer;
static uint32_t frames[READER_WINDOW][FRAME_WORDS];
static uint32_t frame_length[READER_WINDOW];
static uint32_t answered; /* the oldest frame sent and not answered (counting past 65535) */
static uint32_t made;     /* frames made so far: the next one's sequence */
static uint8_t answer[READER_ANSWER_SIZE + 1];

_Static_assert(sizeof packer + sizeof frames + 1024u <= 80u * 1024u, "the reader's data must fit the user data RAM");
_Static_assert((READER_WINDOW & (READER_WINDOW - 1u)) == 0, "frames are picked by their sequence's low bits");

static uint8_t *frame_bytes(uint32_t sequence) { return (uint8_t *)(void *)frames[sequence & (READER_WINDOW - 1u)]; }

/* One answer into `answer`: 1 when it is READER_ANSWER_SIZE bytes that check. */
static int receive_answer(void) {
    const uint32_t n = line_receive_frame(answer, sizeof answer);
    return n == READER_ANSWER_SIZE && line_crc32(answer, 4) == line_le(answer + 4, 4);
}

static void send_frame(uint32_t sequence) {
    send_packet(frame_bytes(sequence), frame_length[sequence & (READER_WINDOW - 1u)]);
}

/* Waits for one answer and does what it says. */
static void take_answer(void) {
    if (!receive_answer()) return;
    const uint32_t named = line_le(answer, 2), out = made - answered;
    /* How far past the oldest frame out the one named lies. */
    const uint32_t ahead = (named - answered) & 0xFFFFu;
    if (answer[2] == READER_TAKEN && ahead < out) {
        answered += ahead + 1u;
    } else if (answer[2] == READER_RESEND && ahead < out) {
        answered += ahead;
        for (uint32_t sequence = answered; sequence != made; ++sequence) send_frame(sequence);
    }
}

/* Seals the frame being filled with `length` data bytes, sends it and waits
 * until there is room for the next. */
static void send_new(uint32_t length) {
    uint8_t *frame = frame_bytes(made);
    line_put_le(frame, made & 0xFFFFu, 2);
    line_put_le(frame + 2, length, 2);
    line_put_le(frame + READER_FRAME_HEADER + length, line_crc32(frame, READER_FRAME_HEADER + length), 4);
    frame_length[made & (READER_WINDOW - 1u)] = READER_FRAME_HEADER + length + READER_FRAME_CHECK;
    send_frame(made++);
    while (made - answered >= READER_WINDOW) take_answer();
}

/* The bytes before the stream in the frame being filled: the first frame's
 * used length. */
static uint32_t prefix;

/* The packer's output: a full frame's data, or the stream's last bytes. */
static int flush(void *context, deflate_state *state) {
    (void)context;
    if (state->out_length + prefix == 0) return 0; /* the stream ended with the frame before */
    send_new(state->out_length + prefix);
    prefix = 0;
    state->out = frame_bytes(made) + READER_FRAME_HEADER;
    state->out_room = READER_FRAME_DATA;
    return 0;
}

static int read_flash(void *context, uint32_t offset, uint8_t *dest, uint32_t length) {
    (void)context;
    return SPIRead(parameters.offset + offset, dest, (length + 3u) & ~3u);
}

/* The region's bytes up to the end of its last sector that is not erased
 * (every byte 0xFF): read from the end, sector by sector, into the first
 * frame's buffer before anything is packed there; 0 when all are erased,
 * READER_UNREADABLE when the flash could not be read. */
static uint32_t used_length(void) {
    uint32_t *words = frames[0];
    for (uint32_t end = parameters.length; end > 0;) {
        const uint32_t start = end > READER_SECTOR ? (end - 1u) & ~(READER_SECTOR - 1u) : 0;
        const uint32_t length = end - start;
        if (SPIRead(parameters.offset + start, words, (length + 3u) & ~3u) != 0) return READER_UNREADABLE;
        for (uint32_t i = 0; i < length; i += 4u) {
            uint32_t word = words[i >> 2];
            /* A shorter last word: only its bytes in the region count. */
            if (length - i < 4u) word |= 0xFFFFFFFFu << (8u * (length - i));
            if (word != 0xFFFFFFFFu) return end;
        }
        end = start;
    }
    return 0;
}

void program_main(void) {
    line_take_over();
    const uint32_t used = SPIUnlock() == 0 ? used_length() : READER_UNREADABLE;
    if (used == READER_UNREADABLE) {
        send_new(0);
    } else {
        line_put_le(frame_bytes(0) + READER_FRAME_HEADER, used, READER_USED_SIZE);
        prefix = READER_USED_SIZE;
        deflate_init(&packer, read_flash, flush, 0, frame_bytes(0) + READER_FRAME_HEADER + READER_USED_SIZE,
                     READER_FRAME_DATA - READER_USED_SIZE);
        if (deflate_run(&packer, used) != DEFLATE_DONE) send_new(0);
    }
    for (;;) take_answer();
}
