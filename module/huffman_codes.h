/* Huffman codes for the deflate packer (deflate.h): each code's lengths
 * from its symbols' frequencies, none deeper than a limit, and the
 * canonical codes of those lengths as they go out. Part of the packer's
 * program on the module: no C library, no allocation, no recursion. */
#ifndef PELORUS_MODULE_HUFFMAN_CODES_H
#define PELORUS_MODULE_HUFFMAN_CODES_H

#include <stdint.h>

#include "deflate.h"

#define HUFFMAN_MAX_BITS 15u

/* `count` symbols, every frequency 0. */
void huffman_clear(struct deflate_tree *t, uint32_t count);
/* The lengths from the frequencies, none longer than `limit`. */
void huffman_build_lengths(struct deflate_tree *t, uint32_t limit);
/* The codes from the lengths. */
void huffman_make_codes(struct deflate_tree *t);

#endif
