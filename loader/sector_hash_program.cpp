/*
 * Sizes the hasher's reply from the region lengths, for both the program's parameters and the
 * reader's buffer.
 */
#include "loader/sector_hash_program.h"

std::vector<unsigned char> sector_hash_program_for(std::span<const FlashRegion> regions) {
    uint32_t digests = 0;
    for (const FlashRegion& region : regions) digests += sector_hash_digests(region.length);
    return region_program_for(SectorHasherImage, regions, kMd5DigestSize * digests);
}

uint32_t sector_hash_reply_size(std::span<const FlashRegion> regions) {
    uint32_t digests = 0;
    for (const FlashRegion& region : regions) digests += sector_hash_digests(region.length);
    // The 2 is the frame's start and end: one region of 5000 bytes gives 3 digests, so 50 bytes.
    return 2 + kMd5DigestSize * digests;
}
