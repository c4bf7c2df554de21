/*
 * Hashes flash through one static sector buffer and, in flash_md5, one static context, so calls
 * must not overlap.
 */
#include "flash_md5.h"

static uint32_t piece[FLASH_SECTOR_SIZE / 4];
static struct MD5Context whole;

int flash_md5_update(struct MD5Context *context, struct MD5Context *also, uint32_t offset, uint32_t length) {
    while (length > 0) {
        const uint32_t n = length < sizeof piece ? length : sizeof piece;
        /* Every piece but the last is 4096 bytes, which keeps the offset word-aligned. A length of
           4098 ends with 4 bytes read and 2 hashed. */
        const int error = SPIRead(offset, piece, (n + 3) & ~3u);
        if (error != 0) return error;
        MD5Update(context, piece, n);
        if (also) MD5Update(also, piece, n);
        offset += n;
        length -= n;
    }
    return 0;
}

int flash_md5(uint8_t digest[MD5_DIGEST_SIZE], uint32_t offset, uint32_t length) {
    MD5Init(&whole);
    const int error = flash_md5_update(&whole, 0, offset, length);
    if (error != 0) return error;
    MD5Final(digest, &whole);
    return 0;
}
