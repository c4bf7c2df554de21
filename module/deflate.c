/* The raw deflate packer (deflate.h). */
#include "deflate.h"
#include "huffman_codes.h"

#define MIN_MATCH 3u
#define MAX_MATCH 258u
/* What must lie ahead of a position for a full-length match to be sought. */
#define MIN_LOOKAHEAD (MAX_MATCH + MIN_MATCH + 1u)
#define MAX_DISTANCE (DEFLATE_WINDOW - MIN_LOOKAHEAD)
#define HASH_MASK ((1u << DEFLATE_HASH_BITS) - 1u)
/* A 3-byte match this far back costs more than its literals. */
#define TOO_FAR 4096u

/* How hard the matcher tries: chain steps, a match good enough to try less
 * after it, one long enough not to look for a better at the next byte, and
 * one long enough to stop the search. */
#define MAX_CHAIN 128u
#define GOOD_LENGTH 8u
#define MAX_LAZY 32u
#define NICE_LENGTH 128u

#define LITERALS 286u
#define DISTANCES 30u
#define CODE_LENGTHS 19u
#define END_OF_BLOCK 256u
#define MAX_CODE_LENGTH_BITS 7u
#define STORED_MAX 65535u

/* The order the code-length code's lengths are sent in. */
static const uint8_t length_order[CODE_LENGTHS] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

/* The lengths of both codes run-length coded: symbol, then its extra bits' value. */
static struct {
    uint8_t runs[2 * (LITERALS + DISTANCES)];
    uint32_t run_count;
} scratch;

static uint32_t top_bit(uint32_t v) { return 31u - (uint32_t)__builtin_clz(v); }

/* Length - 3 (0..255) to its code's index from 257 (0..28), and back. */
static uint32_t length_index(uint32_t v) {
    if (v < 8u) return v;
    if (v == 255u) return 28u;
    const uint32_t e = top_bit(v) - 2u;
    return 4u * e + 4u + ((v >> e) & 3u);
}
static uint32_t length_extra(uint32_t index) { return index < 8u || index == 28u ? 0u : (index - 4u) >> 2; }
static uint32_t length_base(uint32_t index) {
    if (index < 8u) return index;
    if (index == 28u) return 255u;
    return (4u + (index & 3u)) << ((index - 4u) >> 2);
}

/* Distance - 1 (0..32767) to its code (0..29), and back. */
static uint32_t distance_code(uint32_t v) {
    if (v < 4u) return v;
    const uint32_t e = top_bit(v) - 1u;
    return 2u * e + 2u + ((v >> e) & 1u);
}
static uint32_t distance_extra(uint32_t code) { return code < 4u ? 0u : (code - 2u) >> 1; }
static uint32_t distance_base(uint32_t code) { return code < 4u ? code : (2u + (code & 1u)) << ((code - 2u) >> 1); }

void deflate_init(deflate_state *s, deflate_read read, deflate_flush flush, void *context, uint8_t *out,
                  uint32_t out_room) {
    s->read = read;
    s->flush = flush;
    s->context = context;
    s->out = out;
    s->out_room = out_room;
    s->out_length = 0;
    s->produced = 0;
    s->bits = 0;
    s->bit_count = 0;
}

/* ---- Output ---- */

static int put_byte(deflate_state *s, uint32_t byte) {
    s->out[s->out_length++] = (uint8_t)byte;
    ++s->produced;
    if (s->out_length < s->out_room) return 0;
    if (s->flush(s->context, s) != 0) return 1;
    s->out_length = 0;
    return 0;
}

/* `count` (0..16) bits of `value`, lowest first. */
static int put_bits(deflate_state *s, uint32_t value, uint32_t count) {
    s->bits |= value << s->bit_count;
    s->bit_count += count;
    while (s->bit_count >= 8u) {
        if (put_byte(s, s->bits & 0xFFu) != 0) return 1;
        s->bits >>= 8;
        s->bit_count -= 8u;
    }
    return 0;
}

static int align_to_byte(deflate_state *s) {
    if (s->bit_count == 0) return 0;
    return put_bits(s, 0, 8u - s->bit_count);
}

/* ---- Huffman codes (huffman_codes.c builds them) ---- */

static uint32_t last_used(const struct deflate_tree *t, uint32_t least) {
    uint32_t n = t->count;
    while (n > least && t->length[n - 1] == 0) --n;
    return n;
}

/* The literal and distance lengths as one run-length coded sequence
 * (16: the last length 3-6 times more, 17: 3-10 zeros, 18: 11-138 zeros),
 * and the frequencies of the code-length code's symbols. */
static void add_run(deflate_state *s, uint32_t symbol, uint32_t extra) {
    scratch.runs[scratch.run_count++] = (uint8_t)symbol;
    scratch.runs[scratch.run_count++] = (uint8_t)extra;
    ++s->lengths.freq[symbol];
}

static uint32_t length_at(const deflate_state *s, uint32_t i, uint32_t hlit) {
    return i < hlit ? s->literals.length[i] : s->dists.length[i - hlit];
}

static void code_length_runs(deflate_state *s, uint32_t hlit, uint32_t hdist) {
    const uint32_t total = hlit + hdist;
    huffman_clear(&s->lengths, CODE_LENGTHS);
    scratch.run_count = 0;
    uint32_t i = 0;
    while (i < total) {
        const uint32_t length = length_at(s, i, hlit);
        uint32_t run = 1;
        while (i + run < total && length_at(s, i + run, hlit) == length) ++run;
        i += run;
        if (length != 0) {
            add_run(s, length, 0);
            --run;
        }
        while (run >= 3u) {
            uint32_t symbol = 16, least = 3, most = 6;
            if (length == 0) {
                symbol = run >= 11u ? 18u : 17u;
                least = run >= 11u ? 11u : 3u;
                most = run >= 11u ? 138u : 10u;
            }
            const uint32_t n = run < most ? run : most;
            add_run(s, symbol, n - least);
            run -= n;
        }
        for (; run > 0; --run) add_run(s, length, 0);
    }
}

static uint32_t run_extra_bits(uint32_t symbol) { return symbol == 16u ? 2u : symbol == 17u ? 3u : symbol == 18u ? 7u : 0u; }

/* The bits of the block's symbols with the codes' lengths as they stand. */
static uint32_t symbol_bits(const deflate_state *s) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < LITERALS; ++i) {
        const uint32_t f = s->literals.freq[i];
        if (f == 0) continue;
        bits += f * s->literals.length[i];
        if (i > END_OF_BLOCK) bits += f * length_extra(i - END_OF_BLOCK - 1u);
    }
    for (uint32_t i = 0; i < DISTANCES; ++i) bits += s->dists.freq[i] * (s->dists.length[i] + distance_extra(i));
    return bits;
}

/* ---- Blocks ---- */

static int put_symbols(deflate_state *s) {
    for (uint32_t i = 0; i < s->symbols; ++i) {
        const uint32_t distance = s->distances[i], value = s->values[i];
        if (distance == 0) {
            if (put_bits(s, s->literals.code[value], s->literals.length[value]) != 0) return 1;
            continue;
        }
        const uint32_t index = length_index(value), code = distance_code(distance - 1u);
        if (put_bits(s, s->literals.code[257u + index], s->literals.length[257u + index]) != 0 ||
            put_bits(s, value - length_base(index), length_extra(index)) != 0 ||
            put_bits(s, s->dists.code[code], s->dists.length[code]) != 0 ||
            put_bits(s, distance - 1u - distance_base(code), distance_extra(code)) != 0)
            return 1;
    }
    return put_bits(s, s->literals.code[END_OF_BLOCK], s->literals.length[END_OF_BLOCK]);
}

/* The block's input again, as a stored block; the symbols' buffer holds it
 * piece by piece (read from a word boundary). */
static int32_t put_stored(deflate_state *s, uint32_t length, uint32_t last) {
    if (put_bits(s, last, 3) != 0 || align_to_byte(s) != 0 || put_bits(s, length & 0xFFFFu, 16) != 0 ||
        put_bits(s, ~length & 0xFFFFu, 16) != 0)
        return DEFLATE_ERROR_FLUSH;
    uint32_t at = s->block_start;
    const uint32_t end = at + length;
    while (at < end) {
        const uint32_t from = at & ~3u, skip = at - from;
        uint32_t n = end - from < 4096u ? end - from : 4096u;
        if (s->read(s->context, from, s->values, n) != 0) return DEFLATE_ERROR_READ;
        for (uint32_t i = skip; i < n; ++i)
            if (put_byte(s, s->values[i]) != 0) return DEFLATE_ERROR_FLUSH;
        at = from + n;
    }
    return DEFLATE_DONE;
}

/* Sends the block's symbols (taken from `length` input bytes) with their own
 * codes, or stored when that is shorter. (The fixed codes would win only on
 * blocks of a few dozen symbols, the stream's last: not worth their code in
 * the program's upload.) */
static int32_t flush_block(deflate_state *s, uint32_t length, uint32_t last) {
    ++s->literals.freq[END_OF_BLOCK];
    huffman_build_lengths(&s->literals, HUFFMAN_MAX_BITS);
    huffman_build_lengths(&s->dists, HUFFMAN_MAX_BITS);
    const uint32_t hlit = last_used(&s->literals, 257u), hdist = last_used(&s->dists, 1u);
    code_length_runs(s, hlit, hdist);
    huffman_build_lengths(&s->lengths, MAX_CODE_LENGTH_BITS);
    uint32_t hclen = CODE_LENGTHS;
    while (hclen > 4u && s->lengths.length[length_order[hclen - 1u]] == 0) --hclen;

    uint32_t dynamic = 3u + 14u + 3u * hclen + symbol_bits(s);
    for (uint32_t i = 0; i < scratch.run_count; i += 2u) {
        const uint32_t symbol = scratch.runs[i];
        dynamic += s->lengths.length[symbol] + run_extra_bits(symbol);
    }
    const uint32_t stored = length <= STORED_MAX ? 3u + 7u + 32u + 8u * length : 0xFFFFFFFFu;
    int32_t result = DEFLATE_DONE;
    if (stored < dynamic) {
        result = put_stored(s, length, last);
    } else {
        huffman_make_codes(&s->literals);
        huffman_make_codes(&s->dists);
        huffman_make_codes(&s->lengths);
        int failed = put_bits(s, 4u | last, 3) != 0 || put_bits(s, hlit - 257u, 5) != 0 ||
                     put_bits(s, hdist - 1u, 5) != 0 || put_bits(s, hclen - 4u, 4) != 0;
        for (uint32_t i = 0; i < hclen && !failed; ++i) failed = put_bits(s, s->lengths.length[length_order[i]], 3) != 0;
        for (uint32_t i = 0; i < scratch.run_count && !failed; i += 2u) {
            const uint32_t symbol = scratch.runs[i];
            failed = put_bits(s, s->lengths.code[symbol], s->lengths.length[symbol]) != 0 ||
                     put_bits(s, scratch.runs[i + 1u], run_extra_bits(symbol)) != 0;
        }
        if (failed || put_symbols(s) != 0) result = DEFLATE_ERROR_FLUSH;
    }
    s->block_start += length;
    s->symbols = 0;
    huffman_clear(&s->literals, LITERALS);
    huffman_clear(&s->dists, DISTANCES);
    return result;
}

/* ---- Matching ---- */

static uint32_t hash_at(const deflate_state *s, uint32_t at) {
    const uint32_t x = (uint32_t)s->window[at] | (uint32_t)s->window[at + 1u] << 8 | (uint32_t)s->window[at + 2u] << 16;
    return (x ^ (x >> 12) ^ (x >> 5)) & HASH_MASK;
}

/* Links position `at` into its hash chain; the chain's previous head. */
static uint32_t insert(deflate_state *s, uint32_t at) {
    const uint32_t h = hash_at(s, at);
    const uint32_t head = s->head[h];
    s->prev[at & (DEFLATE_WINDOW - 1u)] = (uint16_t)head;
    s->head[h] = (uint16_t)at;
    return head;
}

struct match {
    uint32_t length, start;
};

/* The longest match for position `at` longer than `best`, among the chain from `candidate`. */
static struct match longest_match(const deflate_state *s, uint32_t at, uint32_t candidate, uint32_t best,
                                  uint32_t lookahead) {
    struct match found = {best, 0};
    const uint32_t most = lookahead < MAX_MATCH ? lookahead : MAX_MATCH;
    if (best >= most) return found;
    const uint32_t nice = NICE_LENGTH < most ? NICE_LENGTH : most;
    const uint32_t limit = at > MAX_DISTANCE ? at - MAX_DISTANCE : 0;
    uint32_t chain = best >= GOOD_LENGTH ? MAX_CHAIN >> 2 : MAX_CHAIN;
    const uint8_t *w = s->window, *scan = w + at;
    do {
        const uint8_t *m = w + candidate;
        if (m[found.length] != scan[found.length] || m[found.length - 1u] != scan[found.length - 1u] || m[0] != scan[0] ||
            m[1] != scan[1])
            continue;
        uint32_t length = 2;
        while (length < most && m[length] == scan[length]) ++length;
        if (length > found.length) {
            found.length = length;
            found.start = candidate;
            if (length >= nice) break;
        }
    } while ((candidate = s->prev[candidate & (DEFLATE_WINDOW - 1u)]) > limit && --chain != 0);
    return found;
}

/* Chain links moved with the window: those that fall out become empty. */
static void slide_links(uint16_t *links, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) links[i] = links[i] >= DEFLATE_WINDOW ? (uint16_t)(links[i] - DEFLATE_WINDOW) : 0;
}

/* Keeps at least MIN_LOOKAHEAD bytes ahead of `at` while input lasts:
 * slides the window's upper half down when `at` nears its end (the chains
 * move with it; links that fall out become empty) and reads on. Answers
 * `at` and the start of the match found before it, moved. */
static int32_t fill(deflate_state *s, uint32_t *at, uint32_t *match_start) {
    if (*at >= DEFLATE_WINDOW + MAX_DISTANCE) {
        uint32_t *words = (uint32_t *)(void *)s->window;
        for (uint32_t i = 0; i < DEFLATE_WINDOW / 4u; ++i) words[i] = words[i + DEFLATE_WINDOW / 4u];
        slide_links(s->head, HASH_MASK + 1u);
        slide_links(s->prev, DEFLATE_WINDOW);
        s->window_base += DEFLATE_WINDOW;
        s->filled -= DEFLATE_WINDOW;
        *at -= DEFLATE_WINDOW;
        *match_start = *match_start >= DEFLATE_WINDOW ? *match_start - DEFLATE_WINDOW : 0;
    }
    const uint32_t read_to = s->window_base + s->filled;
    if (read_to < s->total && s->filled < 2u * DEFLATE_WINDOW) {
        const uint32_t room = 2u * DEFLATE_WINDOW - s->filled, left = s->total - read_to;
        const uint32_t n = left < room ? left : room;
        if (s->read(s->context, read_to, s->window + s->filled, n) != 0) return DEFLATE_ERROR_READ;
        s->filled += n;
    }
    return DEFLATE_DONE;
}

static void tally_literal(deflate_state *s, uint32_t byte) {
    s->distances[s->symbols] = 0;
    s->values[s->symbols++] = (uint8_t)byte;
    ++s->literals.freq[byte];
}

static void tally_match(deflate_state *s, uint32_t distance, uint32_t length) {
    s->distances[s->symbols] = (uint16_t)distance;
    s->values[s->symbols++] = (uint8_t)(length - MIN_MATCH);
    ++s->literals.freq[257u + length_index(length - MIN_MATCH)];
    ++s->dists.freq[distance_code(distance - 1u)];
}

int32_t deflate_run(deflate_state *s, uint32_t total) {
    s->total = total;
    s->window_base = s->filled = s->block_start = 0;
    s->symbols = 0;
    for (uint32_t i = 0; i <= HASH_MASK; ++i) s->head[i] = 0;
    huffman_clear(&s->literals, LITERALS);
    huffman_clear(&s->dists, DISTANCES);
    uint32_t at = 0, block_length = 0;
    /* The match found at the position before, and whether its byte waits for a decision. */
    struct match before = {MIN_MATCH - 1u, 0};
    uint32_t pending = 0;
    int32_t result;
    for (;;) {
        if (s->filled - at < MIN_LOOKAHEAD) {
            if ((result = fill(s, &at, &before.start)) != DEFLATE_DONE) return result;
            if (at == s->filled) break;
        }
        /* Position 0 of the window is the chains' end, never a match. */
        const uint32_t lookahead = s->filled - at;
        uint32_t candidate = lookahead >= MIN_MATCH ? insert(s, at) : 0;
        struct match now = {MIN_MATCH - 1u, 0};
        if (candidate != 0 && before.length < MAX_LAZY && at - candidate <= MAX_DISTANCE) {
            now = longest_match(s, at, candidate, before.length > now.length ? before.length : now.length, lookahead);
            if (now.start == 0 || (now.length == MIN_MATCH && at - now.start > TOO_FAR)) now.length = MIN_MATCH - 1u;
        }
        if (before.length >= MIN_MATCH && now.length <= before.length) {
            /* The match from the byte before wins: it covers this one. */
            tally_match(s, at - 1u - before.start, before.length);
            block_length += before.length;
            const uint32_t last_insert = s->filled - MIN_MATCH;
            for (uint32_t n = before.length - 2u; n > 0; --n)
                if (++at <= last_insert) insert(s, at);
            ++at;
            pending = 0;
            before.length = MIN_MATCH - 1u;
        } else {
            if (pending) {
                tally_literal(s, s->window[at - 1u]);
                ++block_length;
            }
            pending = 1;
            before = now;
            ++at;
        }
        if (s->symbols == DEFLATE_SYMBOLS) {
            /* The byte that waits belongs to the next block. */
            if ((result = flush_block(s, block_length, 0)) != DEFLATE_DONE) return result;
            block_length = 0;
        }
    }
    if (pending) {
        tally_literal(s, s->window[at - 1u]);
        ++block_length;
    }
    if ((result = flush_block(s, block_length, 1)) != DEFLATE_DONE) return result;
    if (align_to_byte(s) != 0) return DEFLATE_ERROR_FLUSH;
    return s->flush(s->context, s) != 0 ? DEFLATE_ERROR_FLUSH : DEFLATE_DONE;
}
