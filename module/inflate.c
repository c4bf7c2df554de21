/* Raw deflate, unpacked in pieces (see inflate.h). Every step that needs
 * input first checks that all its bits are at hand and otherwise returns
 * for more, taking nothing, so a stream may be cut anywhere. Codes are
 * decoded bit by bit over the counts of each length (no lookup tables):
 * small, and every code length is checked before it is used. */
#include "inflate.h"

/* The state beside one sector buffer in the module's 80 KiB of user data
 * RAM (the stack is the ROM's, above it). */
_Static_assert(sizeof(inflate_state) + INFLATE_SECTOR <= 80u * 1024u,
               "the inflater's state and a sector must fit the module's data RAM");

enum mode {
    HEADER, STORED_LENGTH, STORED, TABLE_COUNTS, CODE_LENGTHS, LENGTHS, SYMBOLS, DISTANCE, DISTANCE_EXTRA, DONE
};

/* No more bits at hand: inner results, never returned to the caller. A
 * step's result, and what decode() returns in place of a symbol. */
#define NEED_INPUT 2 /* apart from INFLATE_DONE */
#define DECODE_NEED_INPUT (-100)

static const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                           33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
/* The order in which a dynamic block gives the code-length code's lengths. */
static const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct input {
    const uint8_t *next;
    const uint8_t *end;
};

/* Tops the bit buffer up to at least 25 bits (32 from a whole byte) while
 * input lasts. */
static void fill(inflate_state *s, struct input *in) {
    while (s->bit_count <= 24 && in->next != in->end) {
        s->bits |= (uint32_t)*in->next++ << s->bit_count;
        s->bit_count += 8;
    }
}

static int have(inflate_state *s, struct input *in, uint32_t n) {
    if (s->bit_count < n) fill(s, in);
    return s->bit_count >= n;
}

static void drop(inflate_state *s, uint32_t n) {
    s->bits = n < 32 ? s->bits >> n : 0;
    s->bit_count -= n;
}

static uint32_t low_bits(uint32_t bits, uint32_t n) { return bits & ((1u << n) - 1u); }

/* Puts one byte into the window; hands a full sector to the sink. */
static int put(inflate_state *s, uint8_t byte) {
    s->window[s->position++] = byte;
    ++s->total;
    if ((s->position & (INFLATE_SECTOR - 1u)) == 0) {
        if (s->sink(s->context, s->window + s->position - INFLATE_SECTOR, INFLATE_SECTOR) != 0)
            return INFLATE_ERROR_SINK;
        s->position &= INFLATE_WINDOW - 1u;
    }
    return 0;
}

/* Builds a canonical code from `count` lengths. Returns how many codes of
 * the full tree are left unused (0: complete), or -1 if over-subscribed. */
static int32_t build(struct inflate_code *code, const uint8_t *lengths, uint32_t count) {
    uint16_t offsets[16];
    for (uint32_t length = 0; length < 16; ++length) code->count[length] = 0;
    for (uint32_t symbol = 0; symbol < count; ++symbol) ++code->count[lengths[symbol]];
    if (code->count[0] == count) return 0; /* no codes: refused only if one is ever decoded */
    int32_t left = 1;
    for (uint32_t length = 1; length < 16; ++length) {
        left <<= 1;
        left -= code->count[length];
        if (left < 0) return -1;
    }
    offsets[1] = 0;
    for (uint32_t length = 1; length < 15; ++length) offsets[length + 1] = offsets[length] + code->count[length];
    for (uint32_t symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol] != 0) code->symbol[offsets[lengths[symbol]]++] = (uint16_t)symbol;
    return left;
}

/* The longest code in use, 0 for none. */
static uint32_t longest(const struct inflate_code *code) {
    uint32_t length = 15;
    while (length > 0 && code->count[length] == 0) --length;
    return length;
}

/* A length or distance code may be incomplete only when it is a single
 * one-bit code; the code-length code never. */
static int acceptable(const struct inflate_code *code, int32_t left, int may_be_single) {
    if (left < 0) return 0;
    if (left == 0) return 1;
    return may_be_single && longest(code) <= 1;
}

/* Reads one symbol from the bits at hand without taking them: its value,
 * and in *used its code's length. */
static int32_t decode(const inflate_state *s, const struct inflate_code *code, uint32_t *used) {
    uint32_t bits = s->bits;
    int32_t value = 0, first = 0, index = 0;
    for (uint32_t length = 1; length < 16; ++length) {
        if (length > s->bit_count) return DECODE_NEED_INPUT;
        value |= (int32_t)(bits & 1u);
        bits >>= 1;
        const int32_t count = code->count[length];
        if (value - first < count) {
            *used = length;
            return code->symbol[index + value - first];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return INFLATE_ERROR_SYMBOL;
}

static void build_fixed(inflate_state *s) {
    uint32_t symbol = 0;
    for (; symbol < 144; ++symbol) s->lengths[symbol] = 8;
    for (; symbol < 256; ++symbol) s->lengths[symbol] = 9;
    for (; symbol < 280; ++symbol) s->lengths[symbol] = 7;
    for (; symbol < 288; ++symbol) s->lengths[symbol] = 8;
    build(&s->literals, s->lengths, 288);
    /* 30 and 31 have codes too, so that they are refused as soon as read. */
    for (symbol = 0; symbol < 32; ++symbol) s->lengths[symbol] = 5;
    build(&s->distances, s->lengths, 32);
}

/* Each step returns 0 to go on to the next, NEED_INPUT or an error. */

static int32_t read_header(inflate_state *s, struct input *in) {
    if (!have(s, in, 3)) return NEED_INPUT;
    s->last_block = s->bits & 1u;
    const uint32_t type = (s->bits >> 1) & 3u;
    drop(s, 3);
    switch (type) {
    case 0:
        drop(s, s->bit_count & 7u); /* stored blocks start on a byte */
        s->mode = STORED_LENGTH;
        return 0;
    case 1:
        build_fixed(s);
        s->mode = SYMBOLS;
        return 0;
    case 2:
        s->mode = TABLE_COUNTS;
        return 0;
    default:
        return INFLATE_ERROR_BLOCK_TYPE;
    }
}

static int32_t read_stored_length(inflate_state *s, struct input *in) {
    if (!have(s, in, 32)) return NEED_INPUT;
    const uint32_t length = s->bits & 0xFFFFu, complement = s->bits >> 16;
    if (length != (~complement & 0xFFFFu)) return INFLATE_ERROR_STORED_LENGTH;
    drop(s, 32);
    s->stored_left = length;
    s->mode = STORED;
    return 0;
}

static int32_t copy_stored(inflate_state *s, struct input *in) {
    while (s->stored_left != 0) {
        uint8_t byte;
        if (s->bit_count >= 8) {
            byte = (uint8_t)s->bits;
            drop(s, 8);
        } else if (in->next != in->end) {
            byte = *in->next++;
        } else {
            return NEED_INPUT;
        }
        --s->stored_left;
        const int32_t result = put(s, byte);
        if (result != 0) return result;
    }
    s->mode = s->last_block ? DONE : HEADER;
    return 0;
}

static int32_t read_table_counts(inflate_state *s, struct input *in) {
    if (!have(s, in, 14)) return NEED_INPUT;
    s->literal_count = 257u + low_bits(s->bits, 5);
    s->distance_count = 1u + low_bits(s->bits >> 5, 5);
    s->length_code_count = 4u + low_bits(s->bits >> 10, 4);
    drop(s, 14);
    if (s->literal_count > 286 || s->distance_count > 30) return INFLATE_ERROR_CODE_COUNTS;
    s->index = 0;
    s->mode = CODE_LENGTHS;
    return 0;
}

static int32_t read_code_lengths(inflate_state *s, struct input *in) {
    for (; s->index < s->length_code_count; ++s->index) {
        if (!have(s, in, 3)) return NEED_INPUT;
        s->lengths[code_length_order[s->index]] = (uint8_t)low_bits(s->bits, 3);
        drop(s, 3);
    }
    for (uint32_t i = s->length_code_count; i < 19; ++i) s->lengths[code_length_order[i]] = 0;
    if (build(&s->distances, s->lengths, 19) != 0) return INFLATE_ERROR_CODE_LENGTHS;
    s->index = 0;
    s->mode = LENGTHS;
    return 0;
}

static int32_t read_lengths(inflate_state *s, struct input *in) {
    const uint32_t total = s->literal_count + s->distance_count;
    while (s->index < total) {
        fill(s, in);
        uint32_t used = 0;
        const int32_t symbol = decode(s, &s->distances, &used);
        if (symbol < 0) return symbol == DECODE_NEED_INPUT ? NEED_INPUT : symbol;
        if (symbol < 16) {
            drop(s, used);
            s->lengths[s->index++] = (uint8_t)symbol;
            continue;
        }
        const uint32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        if (s->bit_count < used + extra) return NEED_INPUT;
        const uint32_t repeat = (symbol == 18 ? 11u : 3u) + low_bits(s->bits >> used, extra);
        uint8_t length = 0;
        if (symbol == 16) {
            if (s->index == 0) return INFLATE_ERROR_REPEAT;
            length = s->lengths[s->index - 1];
        }
        if (s->index + repeat > total) return INFLATE_ERROR_REPEAT;
        drop(s, used + extra);
        for (uint32_t i = 0; i < repeat; ++i) s->lengths[s->index++] = length;
    }
    if (s->lengths[256] == 0) return INFLATE_ERROR_NO_END_CODE;
    if (!acceptable(&s->literals, build(&s->literals, s->lengths, s->literal_count), 1))
        return INFLATE_ERROR_CODE_LENGTHS;
    if (!acceptable(&s->distances, build(&s->distances, s->lengths + s->literal_count, s->distance_count), 1))
        return INFLATE_ERROR_CODE_LENGTHS;
    s->mode = SYMBOLS;
    return 0;
}

static int32_t read_symbols(inflate_state *s, struct input *in) {
    for (;;) {
        fill(s, in);
        uint32_t used = 0;
        int32_t symbol = decode(s, &s->literals, &used);
        if (symbol < 0) return symbol == DECODE_NEED_INPUT ? NEED_INPUT : symbol;
        if (symbol < 256) {
            drop(s, used);
            const int32_t result = put(s, (uint8_t)symbol);
            if (result != 0) return result;
            continue;
        }
        if (symbol == 256) {
            drop(s, used);
            s->mode = s->last_block ? DONE : HEADER;
            return 0;
        }
        symbol -= 257;
        if (symbol >= 29) return INFLATE_ERROR_SYMBOL;
        const uint32_t extra = length_extra[symbol];
        if (s->bit_count < used + extra) return NEED_INPUT;
        s->copy_length = length_base[symbol] + low_bits(s->bits >> used, extra);
        drop(s, used + extra);
        s->mode = DISTANCE;
        return 0;
    }
}

/* The distance's symbol and its extra bits are taken in two steps: both
 * together may need more bits than fill() promises (15 + 13). */
static int32_t read_distance(inflate_state *s, struct input *in) {
    fill(s, in);
    uint32_t used = 0;
    const int32_t symbol = decode(s, &s->distances, &used);
    if (symbol < 0) return symbol == DECODE_NEED_INPUT ? NEED_INPUT : symbol;
    if (symbol >= 30) return INFLATE_ERROR_SYMBOL;
    drop(s, used);
    s->distance_symbol = (uint32_t)symbol;
    s->mode = DISTANCE_EXTRA;
    return 0;
}

static int32_t copy_match(inflate_state *s, struct input *in) {
    const uint32_t extra = distance_extra[s->distance_symbol];
    if (!have(s, in, extra)) return NEED_INPUT;
    const uint32_t distance = distance_base[s->distance_symbol] + low_bits(s->bits, extra);
    if (s->total < INFLATE_WINDOW && distance > s->total) return INFLATE_ERROR_DISTANCE;
    drop(s, extra);
    for (uint32_t n = s->copy_length; n != 0; --n) {
        const int32_t result = put(s, s->window[(s->position - distance) & (INFLATE_WINDOW - 1u)]);
        if (result != 0) return result;
    }
    s->mode = SYMBOLS;
    return 0;
}

void inflate_init(inflate_state *state, inflate_sink sink, void *context) {
    state->position = 0;
    state->total = 0;
    state->bits = 0;
    state->bit_count = 0;
    state->mode = HEADER;
    state->status = INFLATE_MORE;
    state->last_block = 0;
    state->sink = sink;
    state->context = context;
}

int32_t inflate_feed(inflate_state *state, const uint8_t *input, uint32_t length) {
    if (state->status != INFLATE_MORE) return state->status;
    struct input in = {input, length != 0 ? input + length : input};
    int32_t result = 0;
    while (result == 0) {
        switch (state->mode) {
        case HEADER: result = read_header(state, &in); break;
        case STORED_LENGTH: result = read_stored_length(state, &in); break;
        case STORED: result = copy_stored(state, &in); break;
        case TABLE_COUNTS: result = read_table_counts(state, &in); break;
        case CODE_LENGTHS: result = read_code_lengths(state, &in); break;
        case LENGTHS: result = read_lengths(state, &in); break;
        case SYMBOLS: result = read_symbols(state, &in); break;
        case DISTANCE: result = read_distance(state, &in); break;
        case DISTANCE_EXTRA: result = copy_match(state, &in); break;
        default: {
            /* The rest since the last whole sector. */
            const uint32_t start = state->position & ~(INFLATE_SECTOR - 1u);
            if (state->position != start &&
                state->sink(state->context, state->window + start, state->position - start) != 0)
                result = INFLATE_ERROR_SINK;
            else
                result = INFLATE_DONE;
            break;
        }
        }
    }
    if (result == NEED_INPUT) return INFLATE_MORE;
    state->status = result;
    return result;
}

int32_t inflate_finish(const inflate_state *state) {
    return state->status == INFLATE_MORE ? INFLATE_ERROR_TRUNCATED : state->status;
}
