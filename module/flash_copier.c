/* The flash copier: copies the listed 4 KiB sectors of one region of the
 * flash into another (erase, then write: NOR flash only clears bits), then
 * sends the MD5 of both regions whole back as one frame. The source is
 * hashed first and the copy made only when its digest is the one expected:
 * a source that does not hold what was written (a write that did not hold,
 * a fault in unpacking) never overwrites the target, which is the last good
 * copy. The tool tells the two outcomes apart by the source's digest. A
 * routine that fails stops the program without an answer: the tool waits
 * for it in vain and reports the copy failed. The list of sectors follows
 * the image: one word per sector, its byte offset within the regions. */
#include "flash_md5.h"
#include "program.h"

PROGRAM_PARAMETERS static volatile struct {
    uint32_t source; /* a multiple of 4096 */
    uint32_t target; /* a multiple of 4096 */
    uint32_t length; /* bytes in each region */
    uint32_t sectors;
    const volatile uint32_t *list;
    uint32_t expected[MD5_DIGEST_SIZE / 4]; /* the source's MD5, as the tool computed it */
} parameters;

static uint32_t sector[FLASH_SECTOR_SIZE / 4];
/* Words, so that the digest is compared word by word with the parameters. */
static union {
    uint8_t bytes[2][MD5_DIGEST_SIZE];
    uint32_t words[2][MD5_DIGEST_SIZE / 4];
} digests;

static int source_as_expected(void) {
    for (uint32_t i = 0; i < MD5_DIGEST_SIZE / 4; ++i)
        if (digests.words[0][i] != parameters.expected[i]) return 0;
    return 1;
}

void program_main(void) {
    if (SPIUnlock() != 0) return;
    const uint32_t source = parameters.source, target = parameters.target;
    const uint32_t length = parameters.length;
    if (flash_md5(digests.bytes[0], source, length) != 0) return;
    const uint32_t sectors = source_as_expected() ? parameters.sectors : 0;
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint32_t at = parameters.list[i];
        /* Only the region's bytes of its last sector, in whole words: what
         * follows the region in the target is left as it was erased. */
        const uint32_t left = at < length ? length - at : 0;
        const uint32_t n = ((left < sizeof sector ? left : sizeof sector) + 3) & ~3u;
        if (SPIRead(source + at, sector, n) != 0) return;
        if (SPIEraseSector((target + at) / FLASH_SECTOR_SIZE) != 0) return;
        if (SPIWrite(target + at, sector, n) != 0) return;
    }
    if (flash_md5(digests.bytes[1], target, length) != 0) return;
    send_packet(digests.bytes, sizeof digests.bytes);
}
