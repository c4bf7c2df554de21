// The fast update's two programs on the module, each loaded with the RAM
// upload (ram_upload.h), started, and its one reply frame read
// (program_reply.h):
//
// espcomm_hash_sectors runs the sector hasher (sector_hash_program.h): the
// MD5 of every 4 KiB sector of one or two flash regions and of each region
// whole, so the tool learns what the module holds without reading it back.
//
// espcomm_copy_sectors runs the flash copier (flash_copy_program.h): the
// listed sectors copied from one region to the other by the module itself,
// then the MD5 of both regions whole; nothing copied unless the source's
// MD5, taken first, is the one expected (a source digest other than
// `expected` in the reply says the target was not touched).
//
// The session must be open, with the flash attached (a flash begin request
// since the last restart); after a reply the module waits in the program's
// endless loop until "WPRG" (espcomm_restart_loader) or "WRUN" resets it.
// A failed upload or a missing reply gives nothing, logged at level 0. The
// sector hasher's long reply steps the installed progress (progress.h) once
// a piece (sector_hash_reply_steps); the copier's short one does not.
// Caller: the fast update, on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "loader/flash_verifier_program.h"

struct RegionDigests {
    std::vector<Md5Digest> sectors;  // one per 4 KiB sector, the last over the region's bytes only
    Md5Digest whole;
};

std::optional<std::vector<RegionDigests>> espcomm_hash_sectors(std::span<const FlashRegion> regions);

struct CopyDigests {
    Md5Digest source;
    Md5Digest target;
};

// `sectors`: indices from 0 within the regions; both offsets multiples of 4096.
std::optional<CopyDigests> espcomm_copy_sectors(uint32_t source, uint32_t target, uint32_t length,
                                                std::span<const uint32_t> sectors, const Md5Digest& expected);
