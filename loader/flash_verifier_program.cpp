/*
 * Fills in the parameter words at the start of a copy of a program image, leaving the image itself
 * as it was. The verifier's own function passes its image and a reply length of 16 bytes per
 * region to the general one.
 */
#include "loader/flash_verifier_program.h"

#include <cassert>

#include "loader/words.h"

namespace {

// Byte offsets of the parameter words.
constexpr int kCountWord = 0x00;
constexpr int kFirstRegionWord = 0x04;  // offset, then length; the second region follows
constexpr int kReplyLengthWord = 0x14;

}  // namespace

std::vector<unsigned char> region_program_for(std::span<const unsigned char> bytes,
                                              std::span<const FlashRegion> regions, uint32_t reply_length) {
    // The image must also hold at least 24 bytes, as the six words are written in place.
    assert(!regions.empty() && regions.size() <= kFlashVerifierMaxRegions);
    std::vector<unsigned char> program(bytes.begin(), bytes.end());
    const auto count = static_cast<uint32_t>(regions.size());
    put_le32(&program[kCountWord], count);
    for (uint32_t i = 0; i < kFlashVerifierMaxRegions; ++i) {
        // An unused region is left empty.
        const FlashRegion region = i < count ? regions[i] : FlashRegion{0, 0};
        // The second region lands at 0x0C and 0x10, just before the reply length at 0x14.
        put_le32(&program[kFirstRegionWord + 8 * i], region.offset);
        put_le32(&program[kFirstRegionWord + 8 * i + 4], region.length);
    }
    put_le32(&program[kReplyLengthWord], reply_length);
    return program;
}

std::vector<unsigned char> flash_verifier_program_for(std::span<const FlashRegion> regions) {
    return region_program_for(FlashVerifierImage, regions, kMd5DigestSize * static_cast<uint32_t>(regions.size()));
}
