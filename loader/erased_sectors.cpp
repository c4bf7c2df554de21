/*
 * Finds where a region's content ends by comparing its sector digests, last to first, with those
 * of erased flash.
 */
#include "loader/erased_sectors.h"

#include <algorithm>
#include <vector>

#include "loader/flash_verify.h"

Md5Digest erased_sector_digest(uint32_t length) {
    const std::vector<unsigned char> erased(length, 0xFF);
    return md5_of(erased.data(), erased.size());
}

uint32_t used_region_length(const RegionDigests& digests, uint32_t region_length) {
    const Md5Digest whole_sector = erased_sector_digest();
    for (size_t i = digests.sectors.size(); i-- > 0;) {
        const uint32_t start = static_cast<uint32_t>(i) * kFlashSectorSize;
        if (start >= region_length) continue;
        // The region's last sector may be short: with 4096-byte sectors, 10000 bytes leave 1808
        // for sector 2, which needs its own erased digest.
        const uint32_t length = std::min(kFlashSectorSize, region_length - start);
        const Md5Digest erased = length == kFlashSectorSize ? whole_sector : erased_sector_digest(length);
        if (digests.sectors[i] != erased) return start + length;
    }
    return 0;
}
