/* The flash verifier: the MD5 of one or two regions of the flash, sent back
 * as one frame of 16 bytes per region. Flash that cannot be read gets no
 * answer at all: the tool waits for it in vain and reports the check failed. */
#include "flash_md5.h"
#include "program.h"

#define MAX_REGIONS 2

struct region {
    uint32_t offset; /* a multiple of 4 */
    uint32_t length;
};

PROGRAM_PARAMETERS static volatile struct {
    uint32_t count; /* 1 or 2 */
    struct region regions[MAX_REGIONS];
    uint32_t reply_length; /* 16 bytes a region */
} parameters;

static uint8_t digests[MAX_REGIONS][MD5_DIGEST_SIZE];

void program_main(void) {
    const uint32_t count = parameters.count;
    for (uint32_t i = 0; i < count && i < MAX_REGIONS; ++i) {
        if (flash_md5(digests[i], parameters.regions[i].offset, parameters.regions[i].length) != 0) return;
    }
    send_packet(digests, parameters.reply_length);
}
