// Reads a region of the module's flash back through the flash reader
// (flash_reader_program.h): loads and starts the reader, takes its frames
// (module/flash_reader_protocol.h), unpacks the stream with zlib and checks
// every 4 KiB sector against the digest the sector hasher gave for it.
//
// Each frame that checks and comes in turn is answered at once. A frame that
// comes broken or out of turn, or does not come in time, is asked for again;
// four tries in a row without the frame expected end the read. A reader
// that sends nothing at all within the usual 2000 ms is taken as one that
// did not start.
//
// The session must be open with the flash attached; afterwards the module
// stays in the reader until "WPRG" or "WRUN". The installed progress
// (progress.h) steps once a sector unpacked. Caller: the read-back flow, on
// one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/flash_verifier_program.h"

enum class ReaderResult {
    Read,           // every sector came and matched its digest
    Silent,         // the reader sent nothing: it did not start
    FlashFailed,    // the module could not read its flash
    SectorDiffers,  // a sector unpacked is not what the sector hasher saw
    Failed,         // no upload, the device went, the frames stopped coming or the stream is corrupt
};

struct ReadBack {
    ReaderResult result = ReaderResult::Failed;
    std::vector<unsigned char> bytes;  // with Read: the region's `length` bytes
    uint32_t sector = 0;               // with SectorDiffers: its index from 0
};

// `sector_digests`: one per 4 KiB of `length` (the last over its bytes only).
ReadBack espcomm_read_flash(uint32_t offset, uint32_t length, std::span<const Md5Digest> sector_digests);
