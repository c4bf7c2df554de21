/*
 * Rebuilds the new image one byte at a time, so the difference may arrive cut anywhere, even
 * inside a record's head. What is still owed decides where a byte goes: to the add part first,
 * then the extra part, otherwise into the next head. Rebuilt bytes gather in one buffer that goes
 * to the sink when full, and difference_finish hands over the rest.
 */
#include "difference.h"

void difference_init(difference_state *state, uint32_t old_length, difference_read read, difference_sink sink,
                     void *context) {
    state->old_valid = 0;
    state->old_at = 0;
    state->old_length = old_length;
    state->old_position = 0;
    state->record_have = 0;
    state->add_left = state->extra_left = state->seek = 0;
    state->out_fill = 0;
    state->total = 0;
    state->failed = 0;
    state->read = read;
    state->sink = sink;
    state->context = context;
}

static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The base byte at the old position, through the word-aligned buffer. */
static int old_byte(difference_state *state, uint32_t *byte) {
    const uint32_t at = state->old_position;
    /* A seek back past 0 wraps to a huge position, so this one test guards both ends of the base. */
    if (at >= state->old_length) return 1;
    if (!state->old_valid || at < state->old_at || at - state->old_at >= sizeof state->old.bytes) {
        state->old_at = at & ~3u;
        if (state->read(state->context, state->old_at, state->old.words, DIFFERENCE_OLD_WORDS) != 0) return 1;
        state->old_valid = 1;
    }
    *byte = state->old.bytes[at - state->old_at];
    return 0;
}

static int put(difference_state *state, uint32_t byte) {
    state->out.bytes[state->out_fill++] = (uint8_t)byte;
    ++state->total;
    if (state->out_fill < DIFFERENCE_SECTOR) return 0;
    state->out_fill = 0;
    return state->sink(state->context, state->out.bytes, DIFFERENCE_SECTOR);
}

int difference_feed(difference_state *state, const uint8_t *bytes, uint32_t length) {
    for (uint32_t i = 0; i < length && !state->failed; ++i) {
        const uint32_t b = bytes[i];
        if (state->add_left > 0) {
            uint32_t old;
            if (old_byte(state, &old) != 0 || put(state, (old + b) & 0xFFu) != 0) state->failed = 1;
            ++state->old_position;
            /* The seek is added modulo 2^32, so 0xFFFFFFFC steps back 4. It applies before the
               extra bytes, which leave the old position alone. */
            if (--state->add_left == 0) state->old_position += state->seek;
        } else if (state->extra_left > 0) {
            if (put(state, b) != 0) state->failed = 1;
            --state->extra_left;
        } else {
            state->record[state->record_have++] = (uint8_t)b;
            if (state->record_have < DIFFERENCE_RECORD) continue;
            state->record_have = 0;
            state->add_left = le32(state->record);
            state->extra_left = le32(state->record + 4);
            state->seek = le32(state->record + 8);
            /* Without add bytes the branch that applies the seek never runs for this record, so it
               is applied here. */
            if (state->add_left == 0) state->old_position += state->seek;
        }
    }
    return (int)state->failed;
}

int difference_finish(difference_state *state) {
    if (state->failed || state->record_have != 0 || state->add_left != 0 || state->extra_left != 0) return 1;
    /* An image of whole sectors has nothing left over, and the sink gets no empty call. */
    if (state->out_fill == 0) return 0;
    const uint32_t fill = state->out_fill;
    state->out_fill = 0;
    return state->sink(state->context, state->out.bytes, fill);
}
