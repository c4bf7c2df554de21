/* The flash verifier: the MD5 of one or two regions of the flash, sent back
 * as one frame of 16 bytes per region. Flash that cannot be read gets no
 * answer at all: the tool waits for it in vain and reports the check failed. */
#include "flash_md5.h"
#include "program.h"
#include "region_parameters.h"

PROGRAM_PARAMETERS static volatile struct region_parameters parameters;

static uint8_t digests[MAX_REGIONS][MD5_DIGEST_SIZE];

void program_main(void) {
    const uint32_t count = parameters.count;
    for (uint32_t i = 0; i < count && i < MAX_REGIONS; ++i) {
        if (flash_md5(digests[i], parameters.regions[i].offset, parameters.regions[i].length) != 0) return;
    }
    send_packet(digests, parameters.reply_length);
}
