// The flash verifier: an ESP8266 program (module/flash_verifier.c, compiled
// by the build) that, loaded into the module's RAM by the RAM
// upload (ram_upload.h) and started, hashes one or two regions of the flash
// with the ROM's MD5 routines and sends the 16-byte digests back as one
// SLIP frame, then waits in an endless loop. Its first six words are its
// parameters (region count, the regions' offsets and lengths, the reply's
// length); flash_verifier_program_for fills them in.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "module_images/flash_verifier_image.h"

inline constexpr int kFlashVerifierProgramSize = kFlashVerifierImageSize;
inline constexpr uint32_t kFlashVerifierLoadAddress = kFlashVerifierImageLoadAddress;
inline constexpr uint32_t kFlashVerifierEntryAddress = kFlashVerifierImageEntryAddress;
inline constexpr int kFlashVerifierMaxRegions = 2;

inline constexpr int kMd5DigestSize = 16;
using Md5Digest = std::array<unsigned char, kMd5DigestSize>;

struct FlashRegion {
    uint32_t offset;  // a multiple of 4
    uint32_t length;  // any; the last word is read whole and only the region's bytes hashed
};

// The program set up for 1 or 2 regions.
std::vector<unsigned char> flash_verifier_program_for(std::span<const FlashRegion> regions);

// A program whose first six words are the region count, up to two regions
// (offset, length) and the reply's length, as the flash verifier and the
// sector hasher have them: `bytes` with those words filled in.
std::vector<unsigned char> region_program_for(std::span<const unsigned char> bytes,
                                              std::span<const FlashRegion> regions, uint32_t reply_length);

// The reply's size on the line after unescaping: frame start, the digests, frame end.
inline constexpr int flash_verifier_reply_size(int regions) { return 2 + kMd5DigestSize * regions; }
