// What a region's sector digests (sector_programs.h) say about the flash
// beneath them without reading it: which sectors are erased (every byte
// 0xFF, as the loader leaves a sector it erased and nothing wrote), and so
// how long the firmware in a copy seems to be. Used where the tool must tell
// what the module holds (identifying it, reading it back).
#pragma once

#include <cstdint>

#include "loader/sector_hash_program.h"
#include "loader/sector_programs.h"

// The MD5 of `length` bytes of 0xFF (a whole erased sector by default).
Md5Digest erased_sector_digest(uint32_t length = kFlashSectorSize);

// The bytes of a region of `region_length` up to the end of its last sector
// that is not erased; 0 when every sector is. A multiple of the sector size
// unless it ends with the region's last, shorter sector.
uint32_t used_region_length(const RegionDigests& digests, uint32_t region_length);
