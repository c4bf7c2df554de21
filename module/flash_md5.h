/* The MD5 of a stretch of the flash, read with the ROM's SPIRead in 4 KiB
 * pieces and hashed with the ROM's MD5: the one loop every program that
 * checks flash uses. */
#ifndef PELORUS_MODULE_FLASH_MD5_H
#define PELORUS_MODULE_FLASH_MD5_H

#include <stdint.h>

#include "rom.h"

#define FLASH_SECTOR_SIZE 4096u
#define MD5_DIGEST_SIZE 16u

/* Feeds `length` bytes of the flash from `offset` (a multiple of 4) into
 * `context`, and into `also` when that is not null. A length that is not a
 * multiple of 4 reads its last word whole and hashes only its own bytes.
 * Answers 0, or SPIRead's error. */
int flash_md5_update(struct MD5Context *context, struct MD5Context *also, uint32_t offset, uint32_t length);

/* MD5Init, flash_md5_update, MD5Final over one stretch. */
int flash_md5(uint8_t digest[MD5_DIGEST_SIZE], uint32_t offset, uint32_t length);

#endif
