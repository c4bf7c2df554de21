// What the fast update writes, worked out from what the module holds.
//
// Given the image and the MD5 of each 4 KiB sector of both copies on the
// module (the sector hasher's reply), plan_fast_update lists the runs of
// sectors of the first copy to send over the line (one flash begin each)
// and the sectors of the second copy for the module to copy from the first.
//
// The module's loader erases more than a begin request announces for some
// runs (it counts the head of a 64 KiB block twice, so an odd number of
// sectors there cannot be erased exactly): a run whose erase would reach a
// sector that holds the image and is not in the run takes that sector in.
// No erase reaches the second copy: it holds the last good image until the
// first copy has been checked, so a run whose erase would end past the
// second copy's offset takes the sector before it in (and the run before,
// where they meet). Pure: no port, no state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/flash_verifier_program.h"

struct SectorRun {
    uint32_t first = 0;  // sector index within the image
    uint32_t count = 0;  // sectors
    uint32_t bytes = 0;  // image bytes the run sends (the last sector may be partial)
    friend bool operator==(const SectorRun&, const SectorRun&) = default;
};

struct FastUpdatePlan {
    std::vector<SectorRun> writes;   // first copy: runs to send, in order
    std::vector<uint32_t> copies;    // second copy: sector indices for the module to copy, ascending
    bool nothingToDo() const { return writes.empty() && copies.empty(); }
    uint32_t bytesToSend() const;
};

// The MD5 of each 4 KiB sector of the image (the last over its bytes only).
std::vector<Md5Digest> image_sector_digests(std::span<const unsigned char> image);

// `first_copy` and `second_copy` are the module's sector digests, one per
// image sector; `first_offset` and `second_offset` where the copies lie.
// Without `loader_erase` the runs are exactly the sectors that differ: for
// a writer that erases sector by sector (the flash writer).
FastUpdatePlan plan_fast_update(std::span<const Md5Digest> image_sectors, std::span<const Md5Digest> first_copy,
                                std::span<const Md5Digest> second_copy, uint32_t image_size, uint32_t first_offset,
                                uint32_t second_offset, bool loader_erase = true);
