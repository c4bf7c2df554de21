// What each way of the fast update will cost, in the figures the stage line
// reckons the time left from (loader/work_plan.h): the bytes on the line
// both ways, the requests, the loader's restarts, the programs loaded into
// the module's RAM, and what the module does itself (erase, hash, unpack,
// copy). A way's steps are the steps its progress makes: one per block for
// the loader's upload, one per frame for the flash writer. The fast update
// hands the chosen way's plan to the progress once it has restarted the
// loader to send; a further way gives its own steps and ends with
// copier_work like these. Pure: no port, no state.
#pragma once

#include <cstdint>
#include <span>

#include "update/compressed_runs.h"
#include "update/fast_update_plan.h"
#include "loader/work_plan.h"

// The loader restarted: "WPRG", the synchronisation and its answers, and the
// flash begin that attaches the flash again.
WorkFigures loader_restart_work();
// A program of `bytes` (its parameters and lists included) loaded into the
// module's RAM through the loader and started.
WorkFigures program_load_work(uint64_t bytes);
// The flash copier: loaded, it copies `copies` sectors of the second copy
// from the first, hashes both copies of `image_size` bytes and answers.
WorkFigures copier_work(uint32_t image_size, size_t copies);

// The comparison: the sector hasher's reply for both copies of `image_size`
// bytes, one step a piece (loader/sector_hash_program.h). What comes after
// it is not known until it has come: the stage line gives its progress only.
WorkPlan comparison_work(uint32_t image_size);
// The runs as they are, through the loader's flash upload, one begin a run.
WorkPlan upload_way_work(std::span<const unsigned char> image, const FastUpdatePlan& plan, uint32_t first_offset);
// One frame of the flash writer's stream and its answer, on the line.
uint64_t writer_frame_line_bytes(const CompressedRuns& runs, const WriterFrame& frame);
// The runs compressed, through the flash writer, the loader restarted after it.
WorkPlan writer_way_work(const CompressedRuns& runs, const FastUpdatePlan& plan, uint32_t image_size);
