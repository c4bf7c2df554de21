/* The parameters of the programs that hash regions of the flash (the
 * verifier and the sector hasher): the tool fills in the same words for
 * both, so their layout is written down once. */
#ifndef PELORUS_MODULE_REGION_PARAMETERS_H
#define PELORUS_MODULE_REGION_PARAMETERS_H

#include <stdint.h>

#define MAX_REGIONS 2

struct region {
    uint32_t offset; /* a multiple of 4 */
    uint32_t length;
};

struct region_parameters {
    uint32_t count; /* 1 or 2 */
    struct region regions[MAX_REGIONS];
    uint32_t reply_length; /* 16 bytes a digest */
};

#endif
