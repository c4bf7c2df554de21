// The sector hasher: an ESP8266 program (module/sector_hasher.c, compiled by
// the build) that, loaded into the module's RAM by the RAM upload
// (ram_upload.h) and started, hashes one or two regions of the flash with the
// ROM's MD5, each 4 KiB sector on its own and each region whole, and sends
// all the digests back as one SLIP frame, then waits in an endless loop. Its
// first six words are its parameters (region count, the regions' offsets and
// lengths, the reply's length); sector_hash_program_for fills them in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/flash_verifier_program.h"
#include "module_images/sector_hasher_image.h"

inline constexpr int kSectorHashProgramSize = kSectorHasherImageSize;
inline constexpr uint32_t kSectorHashLoadAddress = kSectorHasherImageLoadAddress;
inline constexpr uint32_t kSectorHashEntryAddress = kSectorHasherImageEntryAddress;
inline constexpr int kSectorHashMaxRegions = 2;
inline constexpr uint32_t kFlashSectorSize = 4096;

// Sectors of a region of `length` bytes, the last one perhaps partly.
inline constexpr uint32_t sectors_of(uint32_t length) { return (length + kFlashSectorSize - 1) / kFlashSectorSize; }

// The digests of one region's part of the reply: one per sector, then the whole.
inline constexpr uint32_t sector_hash_digests(uint32_t length) { return sectors_of(length) + 1; }

// The reply on the line, unescaped: frame start, every digest, frame end.
// It comes in pieces of kSectorHashReplyPiece bytes (the last perhaps
// shorter), each a step of the progress: at 9600 baud the digests of two
// full copies take some nine seconds.
uint32_t sector_hash_reply_size(std::span<const FlashRegion> regions);
inline constexpr uint32_t kSectorHashReplyPiece = 256;
inline constexpr uint32_t sector_hash_reply_steps(uint32_t reply_size) {
    return (reply_size + kSectorHashReplyPiece - 1) / kSectorHashReplyPiece;
}

// The program set up for 1 or 2 regions.
std::vector<unsigned char> sector_hash_program_for(std::span<const FlashRegion> regions);
