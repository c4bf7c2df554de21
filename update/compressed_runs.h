// The runs of a fast update made ready for the flash writer
// (loader/flash_writer_stream.h): their bytes, one after the other, as one
// raw deflate stream (zlib, best compression: Debian has it for the Linux
// and the Windows build alike, and its raw deflate is what the module's
// inflater takes), cut into frames of at most 2048 bytes that unpack to
// about 32 KiB at most, each with the number of sectors the module finishes
// with it.
//
// Sending them compressed is not always cheaper: the writer must be loaded
// first and the loader restarted after it, while the normal upload pays
// for its block headers, its answer after every block and the loader's
// erase (more than it announces). line_cost_* estimate both in line bytes
// (waits counted as the bytes the line could have carried meanwhile); the
// fast update takes the cheaper, so an image that does not compress costs
// what it always did. Pure: no port, no state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "update/fast_update_plan.h"
#include "loader/flash_writer_stream.h"

struct CompressedRuns {
    std::vector<uint32_t> sectors;  // flash address of each sector, in the stream's order
    uint32_t total = 0;             // the stream's unpacked length: the runs' bytes
    std::vector<unsigned char> stream;
    std::vector<WriterFrame> frames;
};

// Empty stream when zlib fails (it does not for any input; out of memory).
CompressedRuns compress_runs(std::span<const unsigned char> image, const FastUpdatePlan& plan, uint32_t first_offset);

// The whole image as its difference from `base` (image_difference.h),
// deflated, for the writer to rebuild over every sector of the first copy
// from the base held in the second: `total` is the image's length, the
// frames cut by the difference bytes each unpacks to.
CompressedRuns compress_difference(std::span<const unsigned char> image, std::span<const unsigned char> base,
                                   uint32_t first_offset);

// Through the ROM loader's flash upload, one begin a run, at `baudrate`.
uint64_t line_cost_upload(std::span<const unsigned char> image, const FastUpdatePlan& plan, uint32_t first_offset,
                          int baudrate);
// Through the flash writer, its upload and the loader's restart after it included.
uint64_t line_cost_writer(const CompressedRuns& runs, int baudrate);
