/* The sector hasher: for one or two regions of the flash, the MD5 of every
 * 4 KiB sector (the last one over the region's bytes only) and then of the
 * region whole, all sent back as one frame. Flash that cannot be read gets no
 * answer. */
#include "flash_md5.h"
#include "program.h"
#include "region_parameters.h"

/* Two regions of 1 MiB each: 256 sectors and the whole, twice. */
#define MAX_DIGESTS (2 * (256 + 1))

PROGRAM_PARAMETERS static volatile struct region_parameters parameters;

static uint8_t digests[MAX_DIGESTS][MD5_DIGEST_SIZE];
static struct MD5Context sector, whole;

void program_main(void) {
    const uint32_t count = parameters.count;
    const uint32_t room = parameters.reply_length / MD5_DIGEST_SIZE;
    if (room > MAX_DIGESTS) return;
    uint32_t next = 0;
    for (uint32_t i = 0; i < count && i < MAX_REGIONS; ++i) {
        uint32_t offset = parameters.regions[i].offset, left = parameters.regions[i].length;
        MD5Init(&whole);
        while (left > 0 && next < room) {
            const uint32_t n = left < FLASH_SECTOR_SIZE ? left : FLASH_SECTOR_SIZE;
            MD5Init(&sector);
            if (flash_md5_update(&sector, &whole, offset, n) != 0) return;
            MD5Final(digests[next++], &sector);
            offset += n;
            left -= n;
        }
        if (next >= room) return;
        MD5Final(digests[next++], &whole);
    }
    send_packet(digests, parameters.reply_length);
}
