/* The deflate packer's Huffman codes (huffman_codes.h). */
#include "huffman_codes.h"

/* The most symbols a code has (the literals and lengths). */
#define SYMBOLS 286u

/* Scratch of the builder: weights and parents of up to 2 * 286 nodes. */
static struct {
    uint16_t weight[SYMBOLS];
    uint16_t node[2 * SYMBOLS];
    uint16_t parent[2 * SYMBOLS];
    uint16_t order[SYMBOLS];
    uint8_t depth[2 * SYMBOLS];
} scratch;

_Static_assert(sizeof ((struct deflate_tree *)0)->freq / sizeof(uint16_t) == SYMBOLS, "a tree holds the most symbols");

void huffman_clear(struct deflate_tree *t, uint32_t count) {
    t->count = count;
    for (uint32_t i = 0; i < count; ++i) t->freq[i] = 0;
}

/* Code lengths from the frequencies, none longer than `limit`: the two
 * lightest nodes joined over and over (leaves sorted, the joined ones come
 * out in order); when the code comes out too deep, the weights are halved
 * and it is built again. At least two symbols get a code, so that every
 * code is complete. */
void huffman_build_lengths(struct deflate_tree *t, uint32_t limit) {
    const uint32_t n = t->count;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n && used < 2u; ++i) used += t->freq[i] != 0;
    for (uint32_t i = 0; used < 2u; ++i)
        if (t->freq[i] == 0) {
            t->freq[i] = 1;
            ++used;
        }
    for (uint32_t i = 0; i < n; ++i) scratch.weight[i] = t->freq[i];
    for (;;) {
        /* The used symbols by weight, lightest first (insertion sort). */
        uint32_t m = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (scratch.weight[i] == 0) continue;
            uint32_t j = m++;
            while (j > 0 && scratch.weight[scratch.order[j - 1]] > scratch.weight[i]) {
                scratch.order[j] = scratch.order[j - 1];
                --j;
            }
            scratch.order[j] = (uint16_t)i;
        }
        /* Nodes: leaves 0..m-1 in that order, joined ones from m on. */
        uint16_t *w = scratch.node;
        for (uint32_t i = 0; i < m; ++i) w[i] = scratch.weight[scratch.order[i]];
        uint32_t leaf = 0, joined = m, next = m;
        while (next < 2u * m - 1u) {
            uint32_t pick[2];
            for (uint32_t k = 0; k < 2u; ++k) {
                if (leaf < m && (joined >= next || w[leaf] <= w[joined])) pick[k] = leaf++;
                else pick[k] = joined++;
            }
            w[next] = (uint16_t)(w[pick[0]] + w[pick[1]]);
            scratch.parent[pick[0]] = scratch.parent[pick[1]] = (uint16_t)next;
            ++next;
        }
        uint32_t deepest = 0;
        scratch.depth[2u * m - 2u] = 0;
        for (uint32_t i = 2u * m - 2u; i-- > 0;) {
            scratch.depth[i] = (uint8_t)(scratch.depth[scratch.parent[i]] + 1u);
            if (scratch.depth[i] > deepest) deepest = scratch.depth[i];
        }
        if (deepest <= limit) {
            for (uint32_t i = 0; i < n; ++i) t->length[i] = 0;
            for (uint32_t i = 0; i < m; ++i) t->length[scratch.order[i]] = scratch.depth[i];
            return;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (scratch.weight[i] != 0) scratch.weight[i] = (uint16_t)((scratch.weight[i] + 1u) >> 1);
    }
}

/* The canonical codes of the lengths, bit-reversed as they go out lowest bit first. */
void huffman_make_codes(struct deflate_tree *t) {
    uint16_t count[HUFFMAN_MAX_BITS + 1], next[HUFFMAN_MAX_BITS + 1];
    for (uint32_t i = 0; i <= HUFFMAN_MAX_BITS; ++i) count[i] = 0;
    for (uint32_t i = 0; i < t->count; ++i) ++count[t->length[i]];
    count[0] = 0;
    uint32_t code = 0;
    for (uint32_t bits = 1; bits <= HUFFMAN_MAX_BITS; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = (uint16_t)code;
    }
    for (uint32_t i = 0; i < t->count; ++i) {
        const uint32_t length = t->length[i];
        if (length == 0) continue;
        uint32_t c = next[length]++, reversed = 0;
        for (uint32_t b = 0; b < length; ++b) {
            reversed = reversed << 1 | (c & 1u);
            c >>= 1;
        }
        t->code[i] = (uint16_t)reversed;
    }
}
